// The text work of rebuilding a message/partial series (RFC 2046 section
// 5.2.2): reading a fragment's Content-Type field, checking each fragment
// against fragment 1, and joining fragment 1's header with the fragments'
// content. No MIME decoding of the content takes place.
//
// The join never loses content: fragment 1's enclosed content is kept from its
// Content-Type line on when its enclosed header has one (the enclosed header
// then continues the outer header), and whole, after the outer header's empty
// line, when it has none.
//
// Statuses: 2024 the text is not a Content-Type field, 2025 the type is not
// message/partial, 2026 a later fragment announces another total, 2027 a
// fragment's number is not its place in the series or its id differs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "imap4/Imap4Status.h"

namespace Korvel {

inline constexpr int16_t kStatusNoContentType = Imap4Status::kNoContentType;
inline constexpr int16_t kStatusNotPartial = Imap4Status::kNotPartial;
inline constexpr int16_t kStatusPartialTotalMismatch = Imap4Status::kBadPartialTotal;
inline constexpr int16_t kStatusPartialNumberMismatch = Imap4Status::kBadPartialNumber;

/// What a fragment's Content-Type field says.
struct PartialFragment {
    int32_t number = 0;  ///< "number" parameter (0 when absent or not a number)
    int32_t total = 0;   ///< "total" parameter (0 when absent or not a number)
    std::string id;      ///< "id" parameter, without quotes
};

/// Reads `text`, the fetched Content-Type field of a fragment (folded lines and
/// the closing empty line included), into `fragment`. Returns 0, 2024 or 2025.
int16_t ParsePartialContentType(std::string_view text, PartialFragment& fragment);

/// 0 when `fragment` can begin a series (number 1), else 2027.
int16_t CheckFirstFragment(const PartialFragment& fragment);

/// 0 when `later` is fragment `position` of the series that `first` began:
/// 2027 for another number or id, 2026 for another total.
int16_t CheckLaterFragment(const PartialFragment& first, const PartialFragment& later,
                           int32_t position);

/// `header` (lines ending in CR LF, possibly closed by an empty line) without its
/// first Content-Type field (and that field's continuation lines) and without the
/// closing empty line.
std::string HeaderWithoutContentType(std::string_view header);

/// The start of the joined message from the outer header of fragment 1 (already
/// without its Content-Type field and empty line) and fragment 1's content, as RFC
/// 2046 section 5.2.2.1 joins them when the content begins with an enclosed header
/// (one that holds a Content-Type field): the outer fields other than Content-*,
/// then the enclosed Content-* fields with its Subject, Message-ID, Encrypted and
/// MIME-Version, each of which replaces the outer field of that name (so the joined
/// message has one Subject, without the fragment's " [1/n]"); the enclosed header's
/// other fields are dropped. Without an enclosed header the whole content is the body.
std::string JoinFirstFragment(std::string_view outerHeader, std::string_view content);

}  // namespace Korvel

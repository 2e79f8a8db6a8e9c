// The FETCH data reader and the session state on an arbitrary response: the
// input is split at "\x01" into text lines and literals, alternately, as the
// reader would have delivered them. Values in every form (literal, quoted string,
// NIL, atom, list) are read or the response is refused whole; every item read can
// be found again by its name; the state's sequence numbers only ever move down;
// the UIDs a COPYUID or APPENDUID code gave are UID sets or nothing.
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "fuzz/imap4/FuzzImap4Split.h"
#include "imap4/Imap4FetchData.h"
#include "imap4/Imap4SessionState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const Imap4Response response = Fuzz::SplitResponse(data, size);

    std::size_t literalBytes = 0;
    for (const std::string& literal : response.literals) {
        literalBytes += literal.size();
    }
    if (const std::optional<FetchData> fetched = ReadFetchData(response)) {
        Fuzz::Check(fetched->number > 0);
        std::size_t taken = 0;
        for (const auto& [name, value] : fetched->items) {
            Fuzz::Check(!name.empty());
            Fuzz::Check(fetched->Find(name) != nullptr);
            if (value.form == FetchValue::Form::Literal) {
                taken += value.Text().size();
            }
            Fuzz::Check(value.form != FetchValue::Form::Nil || value.Text().empty());
        }
        Fuzz::Check(taken <= literalBytes);
        if (const std::optional<uint32_t> uid = fetched->Uid()) {
            Fuzz::Check(*uid > 0);
        }
    }

    Imap4SessionState state;
    const std::size_t mark = state.ExpungeMark();
    for (const std::string& line : response.lines) {
        state.Observe(line);
        state.ObserveCompletion(line);
    }
    for (const uint32_t sequence : {1U, 2U, 7U, 100U, 4294967295U}) {
        const std::optional<uint32_t> now = state.SequenceNow(sequence, mark);
        Fuzz::Check(!now || (*now <= sequence && *now >= 1));
    }
    for (const auto* assigned : {&state.CopyUids(), &state.AppendUids()}) {
        if (*assigned) {
            for (const std::string* set : {&(*assigned)->source, &(*assigned)->target}) {
                Fuzz::Check(set->find_first_not_of("0123456789:,") == std::string::npos);
            }
            Fuzz::Check(!(*assigned)->target.empty());
        }
    }
    Fuzz::Check(SequenceSetOf({}).empty());
    return 0;
}

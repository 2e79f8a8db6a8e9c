#include "foundation/CString.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/StringResources.h"

namespace Korvel {

namespace {

// The shared empty record: count -1 (locked), length 0, buffer length 0, then
// the zero byte that every empty string's text pointer points at.
alignas(_CStringData) int32_t g_initData[4] = {-1, 0, 0, 0};

// A message text is loaded through a buffer of this size (511 bytes of text).
constexpr int kLoadStringBufferSize = 512;

// Values of a `const char*` up to this bound are message numbers, not pointers.
constexpr std::uintptr_t kMaxMessageNumber = 0xFFFF;

std::atomic_ref<int32_t> RefCount(_CStringData* data) {
    return std::atomic_ref<int32_t>(data->nRefCount);
}

int SafeLength(const char* lpsz) {
    return lpsz == nullptr ? 0 : static_cast<int>(std::strlen(lpsz));
}

}  // namespace

char* const _afxPchNil = reinterpret_cast<char*>(&g_initData[3]);

const CString& AfxGetEmptyString() {
    static const CString empty;
    return empty;
}

// ---- construction and destruction ----

CString::CString() : m_pchData(_afxPchNil) {}

CString::CString(const CString& stringSrc) : m_pchData(_afxPchNil) {
    if (!stringSrc.IsSharedEmpty()) {
        m_pchData = stringSrc.m_pchData;
        RefCount(GetData()).fetch_add(1);
    }
}

CString::CString(CString&& stringSrc) noexcept : m_pchData(stringSrc.m_pchData) {
    stringSrc.m_pchData = _afxPchNil;
}

CString::CString(const char* lpsz) : m_pchData(_afxPchNil) {
    if (lpsz == nullptr) {
        return;
    }
    if (reinterpret_cast<std::uintptr_t>(lpsz) <= kMaxMessageNumber) {
        LoadStringA(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(lpsz)));
        return;
    }
    const int nLen = SafeLength(lpsz);
    if (nLen != 0) {
        AllocBuffer(nLen);
        std::memcpy(m_pchData, lpsz, static_cast<size_t>(nLen));
    }
}

CString::CString(const char* lpch, int nLength) : m_pchData(_afxPchNil) {
    if (nLength > 0) {
        AllocBuffer(nLength);
        std::memcpy(m_pchData, lpch, static_cast<size_t>(nLength));
    }
}

CString::~CString() {
    ReleaseRecord(GetData());
}

// ---- record management ----

void CString::ReleaseRecord(_CStringData* data) {
    if (reinterpret_cast<char*>(data + 1) == _afxPchNil) {
        return;
    }
    if (RefCount(data).fetch_sub(1) - 1 <= 0) {
        ::operator delete(static_cast<void*>(data));
    }
}

void CString::AllocBuffer(int nLen) {
    if (nLen <= 0) {
        m_pchData = _afxPchNil;
        return;
    }
    void* block = ::operator new(sizeof(_CStringData) + static_cast<size_t>(nLen) + 1);
    auto* data = static_cast<_CStringData*>(block);
    data->nRefCount = 1;
    data->nTextLength = nLen;
    data->nBufLength = nLen;
    data->data()[nLen] = '\0';
    m_pchData = data->data();
}

void CString::Release() {
    ReleaseRecord(GetData());
    m_pchData = _afxPchNil;
}

void CString::SetLength(int nLen) {
    if (IsSharedEmpty()) {
        return;
    }
    GetData()->nTextLength = nLen;
    m_pchData[nLen] = '\0';
}

// The shared record is given up only after its text has been copied: another
// string on another thread may release it at the same moment, and whichever
// release comes last frees it.
void CString::CopyBeforeWrite() {
    _CStringData* data = GetData();
    if (IsSharedEmpty() || RefCount(data).load() <= 1) {
        return;
    }
    const int nLen = data->nTextLength;
    const char* old = m_pchData;
    AllocBuffer(nLen);
    if (nLen != 0) {
        std::memcpy(m_pchData, old, static_cast<size_t>(nLen) + 1);
    }
    ReleaseRecord(data);
}

_CStringData* CString::AllocBeforeWrite(int nLen) {
    _CStringData* data = GetData();
    const bool shared = !IsSharedEmpty() && RefCount(data).load() > 1;
    if (shared || nLen > data->nBufLength) {
        AllocBuffer(nLen);
        return data;
    }
    return nullptr;
}

void CString::AssignCopy(int nSrcLen, const char* lpszSrcData) {
    // The source may lie inside the record given up (a C text taken from this
    // string), so that record is released only after the copy.
    _CStringData* givenUp = AllocBeforeWrite(nSrcLen);
    if (nSrcLen != 0) {
        std::memmove(m_pchData, lpszSrcData, static_cast<size_t>(nSrcLen));
    }
    SetLength(nSrcLen);
    if (givenUp != nullptr) {
        ReleaseRecord(givenUp);
    }
}

void CString::ConcatCopy(int nSrc1Len, const char* lpszSrc1Data, int nSrc2Len,
                         const char* lpszSrc2Data) {
    const int nNewLen = nSrc1Len + nSrc2Len;
    AllocBuffer(nNewLen);
    if (nNewLen == 0) {
        return;
    }
    // A side of length 0 may be a null C text: copy only what is there.
    if (nSrc1Len > 0) {
        std::memcpy(m_pchData, lpszSrc1Data, static_cast<size_t>(nSrc1Len));
    }
    if (nSrc2Len > 0) {
        std::memcpy(m_pchData + nSrc1Len, lpszSrc2Data, static_cast<size_t>(nSrc2Len));
    }
}

void CString::ConcatInPlace(int nSrcLen, const char* lpszSrcData) {
    if (nSrcLen <= 0) {
        return;
    }
    _CStringData* data = GetData();
    const bool unshared = IsSharedEmpty() || RefCount(data).load() <= 1;
    if (!IsSharedEmpty() && unshared && data->nTextLength + nSrcLen <= data->nBufLength) {
        std::memmove(m_pchData + data->nTextLength, lpszSrcData, static_cast<size_t>(nSrcLen));
        SetLength(data->nTextLength + nSrcLen);
        return;
    }
    // The old record is released only after the copy, so the source may lie
    // inside it (a string appended to itself).
    ConcatCopy(data->nTextLength, m_pchData, nSrcLen, lpszSrcData);
    ReleaseRecord(data);
}

// ---- members ----

void CString::Empty() {
    if (GetLength() == 0) {
        return;
    }
    Release();
}

// Self-assignment is caught by the same-text test below.
// NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
CString& CString::operator=(const CString& stringSrc) {
    if (m_pchData == stringSrc.m_pchData) {
        return *this;
    }
    if (IsSharedEmpty() || stringSrc.IsSharedEmpty()) {
        AssignCopy(stringSrc.GetLength(), stringSrc.m_pchData);
        return *this;
    }
    Release();
    m_pchData = stringSrc.m_pchData;
    RefCount(GetData()).fetch_add(1);
    return *this;
}

CString& CString::operator=(CString&& stringSrc) noexcept {
    if (this != &stringSrc) {
        ReleaseRecord(GetData());
        m_pchData = stringSrc.m_pchData;
        stringSrc.m_pchData = _afxPchNil;
    }
    return *this;
}

CString& CString::operator=(const char* lpsz) {
    AssignCopy(SafeLength(lpsz), lpsz);
    return *this;
}

CString& CString::operator+=(const char* lpsz) {
    ConcatInPlace(SafeLength(lpsz), lpsz);
    return *this;
}

CString& CString::operator+=(char ch) {
    ConcatInPlace(1, &ch);
    return *this;
}

CString& CString::operator+=(const CString& string) {
    ConcatInPlace(string.GetLength(), string.m_pchData);
    return *this;
}

char* CString::GetBuffer(int nMinBufLength) {
    nMinBufLength = std::max(nMinBufLength, 0);
    _CStringData* data = GetData();
    const bool unshared = IsSharedEmpty() || RefCount(data).load() <= 1;
    if (unshared && nMinBufLength <= data->nBufLength) {
        return m_pchData;
    }
    const int nOldLen = data->nTextLength;
    nMinBufLength = std::max(nMinBufLength, nOldLen);
    const char* old = m_pchData;
    AllocBuffer(nMinBufLength);
    if (!IsSharedEmpty()) {
        std::memcpy(m_pchData, old, static_cast<size_t>(nOldLen) + 1);
        GetData()->nTextLength = nOldLen;
    }
    ReleaseRecord(data);
    return m_pchData;
}

// Engine text is UTF-8, whose multi-byte sequences hold no ASCII byte: the case
// of every ASCII letter changes, and nothing else does.
void CString::MakeUpper() {
    CopyBeforeWrite();
    for (char* p = m_pchData; !IsSharedEmpty() && *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<char>(*p - 'a' + 'A');
        }
    }
}

void CString::MakeLower() {
    CopyBeforeWrite();
    for (char* p = m_pchData; !IsSharedEmpty() && *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') {
            *p = static_cast<char>(*p - 'A' + 'a');
        }
    }
}

CString CString::Mid(int nFirst, int nCount) const {
    const int64_t nLength = GetLength();
    int64_t first = std::max(nFirst, 0);
    int64_t count = std::max(nCount, 0);
    if (first + count > nLength) {
        count = nLength - first;
    }
    if (first > nLength) {
        count = 0;
    }
    if (first == 0 && count == nLength) {
        return *this;
    }
    CString result;
    result.AllocBuffer(static_cast<int>(count));
    if (count != 0) {
        std::memcpy(result.m_pchData, m_pchData + first, static_cast<size_t>(count));
    }
    return result;
}

int CString::LoadStringA(unsigned nID) {
    std::array<char, kLoadStringBufferSize> buffer{};
    const int nLen = Platform::LoadMessageText(nID, buffer.data(), static_cast<int>(buffer.size()));
    AssignCopy(nLen, buffer.data());
    return nLen > 0 ? 1 : 0;
}

// ---- free operators ----

CString operator+(const CString& string1, const CString& string2) {
    CString s;
    s.ConcatCopy(string1.GetLength(), string1.m_pchData, string2.GetLength(), string2.m_pchData);
    return s;
}

CString operator+(const CString& string, const char* lpsz) {
    CString s;
    s.ConcatCopy(string.GetLength(), string.m_pchData, SafeLength(lpsz), lpsz);
    return s;
}

CString operator+(const char* lpsz, const CString& string) {
    CString s;
    s.ConcatCopy(SafeLength(lpsz), lpsz, string.GetLength(), string.m_pchData);
    return s;
}

bool operator==(const CString& s1, const char* s2) {
    const char* text = s2 == nullptr ? "" : s2;
    return std::strcmp(static_cast<const char*>(s1), text) == 0;
}

// ---- CStringArray ----

CStringArray::~CStringArray() {
    DestructElements(m_pStrings, m_nCount);
    ::operator delete(static_cast<void*>(m_pStrings));
}

void CStringArray::ConstructElements(CString* pNewData, int nCount) {
    for (int i = 0; i < nCount; ++i) {
        new (pNewData + i) CString();
    }
}

void CStringArray::DestructElements(CString* pData, int nCount) {
    for (int i = 0; i < nCount; ++i) {
        pData[i].~CString();
    }
}

void CStringArray::SetSize(int nNewSize, int nGrowBy) {
    if (nGrowBy != -1) {
        m_nGrowStep = nGrowBy;
    }
    nNewSize = std::max(nNewSize, 0);
    if (nNewSize == 0) {
        DestructElements(m_pStrings, m_nCount);
        ::operator delete(static_cast<void*>(m_pStrings));
        m_pStrings = nullptr;
        m_nCount = 0;
        m_nCapacity = 0;
        return;
    }
    if (m_pStrings == nullptr) {
        m_pStrings =
            static_cast<CString*>(::operator new(sizeof(CString) * static_cast<size_t>(nNewSize)));
        ConstructElements(m_pStrings, nNewSize);
        m_nCount = nNewSize;
        m_nCapacity = nNewSize;
        return;
    }
    if (nNewSize <= m_nCapacity) {
        if (nNewSize > m_nCount) {
            ConstructElements(m_pStrings + m_nCount, nNewSize - m_nCount);
        } else {
            DestructElements(m_pStrings + nNewSize, m_nCount - nNewSize);
        }
        m_nCount = nNewSize;
        return;
    }
    int step = m_nGrowStep;
    if (step == 0) {
        step = std::clamp(m_nCount / 8, 4, 1024);
    }
    const int newCapacity = std::max(nNewSize, m_nCapacity + step);
    auto* newData =
        static_cast<CString*>(::operator new(sizeof(CString) * static_cast<size_t>(newCapacity)));
    // A CString is one pointer: moving it bytewise leaves its record and count as they are.
    std::memcpy(static_cast<void*>(newData), static_cast<const void*>(m_pStrings),
                sizeof(CString) * static_cast<size_t>(m_nCount));
    ConstructElements(newData + m_nCount, nNewSize - m_nCount);
    ::operator delete(static_cast<void*>(m_pStrings));
    m_pStrings = newData;
    m_nCount = nNewSize;
    m_nCapacity = newCapacity;
}

void CStringArray::SetAtGrow(int nIndex, const char* newElement) {
    if (nIndex >= m_nCount) {
        SetSize(nIndex + 1);
    }
    m_pStrings[nIndex] = newElement;
}

void CStringArray::SetAtGrow(int nIndex, const CString& newElement) {
    // newElement may be an element of this array, whose slot moves when the
    // storage grows: hold its record first.
    const CString element(newElement);  // NOLINT(performance-unnecessary-copy-initialization)
    if (nIndex >= m_nCount) {
        SetSize(nIndex + 1);
    }
    m_pStrings[nIndex] = element;
}

int CStringArray::Add(const char* newElement) {
    const int nIndex = m_nCount;
    SetAtGrow(nIndex, newElement);
    return nIndex;
}

int CStringArray::Add(const CString& newElement) {
    const int nIndex = m_nCount;
    SetAtGrow(nIndex, newElement);
    return nIndex;
}

}  // namespace Korvel

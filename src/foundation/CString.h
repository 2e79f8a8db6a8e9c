// CString and CStringArray: the engines' byte strings in the host code page.
//
// A CString is one pointer wide. It points at the first text byte of a record
// whose header (_CStringData) lies immediately before the text; the text is
// always followed by a zero byte. Records are reference counted and copied
// before they are written, so copies and by-value returns cost one atomic
// increment. Every empty string that never got a buffer of its own points at
// one static, locked record.
#pragma once

#include <cstdint>

namespace Korvel {

/// The header in front of every string text. Engines read the length straight
/// from it, so the fields and their order are fixed.
struct _CStringData {
    /// Strings sharing the record; negative marks the locked shared empty record.
    int32_t nRefCount;
    /// Text bytes (a double-byte character counts 2).
    int32_t nTextLength;
    /// Bytes of text room, not counting the terminator; 0 only for the empty record.
    int32_t nBufLength;

    char* data() { return reinterpret_cast<char*>(this + 1); }
};

/// The text of the shared empty record: a single zero byte.
extern char* const _afxPchNil;

class CString {
  public:
    /// The empty string (the shared empty record).
    CString();
    /// Shares the source's record (one atomic increment).
    CString(const CString& stringSrc);
    /// Takes the source's record; the source becomes empty.
    CString(CString&& stringSrc) noexcept;
    /// Null gives the empty string. A value of at most 0xFFFF is not a pointer but
    /// a message number: the string is loaded from the message table. Otherwise
    /// the C text is copied.
    CString(const char* lpsz);  // NOLINT(google-explicit-constructor): engines rely on it
    /// Exactly nLength bytes from lpch, zero bytes included; 0 or less gives the
    /// empty string.
    CString(const char* lpch, int nLength);
    ~CString();

    int GetLength() const { return GetData()->nTextLength; }
    /// Nonzero when the length is 0.
    int IsEmpty() const { return GetData()->nTextLength == 0; }
    /// The text; valid until the string is next changed or destroyed.
    operator const char*() const { return m_pchData; }  // NOLINT(google-explicit-conversion)

    /// Releases the record and points at the shared empty string (nothing when
    /// the length is already 0).
    void Empty();

    CString& operator=(const CString& stringSrc);
    CString& operator=(CString&& stringSrc) noexcept;
    /// Copies the C text (null counts as empty); an unshared buffer large enough
    /// is kept.
    CString& operator=(const char* lpsz);

    /// Appends the C text; null appends nothing.
    CString& operator+=(const char* lpsz);
    /// Appends exactly one byte, a zero byte too (it counts in the length).
    CString& operator+=(char ch);
    /// Appends all bytes of string, zero bytes included.
    CString& operator+=(const CString& string);

    /// A writable pointer into an unshared record with room for at least
    /// max(nMinBufLength, length) bytes plus the terminator. The recorded length
    /// does not change. A negative request counts as 0.
    char* GetBuffer(int nMinBufLength);

    /// Case mapping in place of the ASCII letters (engine text is UTF-8, whose
    /// multi-byte sequences hold no ASCII byte).
    void MakeUpper();
    void MakeLower();

    /// nCount bytes from position nFirst, both clamped to the text; Mid(0, length)
    /// shares the record.
    CString Mid(int nFirst, int nCount) const;

    /// Loads message nID from the message table (at most 511 bytes) and assigns
    /// it; nonzero when at least one byte was loaded.
    int LoadStringA(unsigned nID);

    /// The header of this string's record.
    _CStringData* GetData() const { return reinterpret_cast<_CStringData*>(m_pchData) - 1; }

    friend CString operator+(const CString& string1, const CString& string2);
    friend CString operator+(const CString& string, const char* lpsz);
    friend CString operator+(const char* lpsz, const CString& string);

  protected:
    /// Points at a fresh record of exactly nLen bytes, count 1, length nLen
    /// (nLen 0: the shared empty string). The old record is not released.
    void AllocBuffer(int nLen);
    /// As the destructor, then points at the shared empty string.
    void Release();
    /// Gives a shared record up for a private copy of the same text.
    void CopyBeforeWrite();
    /// Makes room for nLen bytes before the whole text is overwritten: a shared
    /// record, or one too small, is given up for a fresh record of exactly nLen
    /// bytes. Returns the record given up (null when the present one is kept); the
    /// caller releases it once the new text is copied.
    _CStringData* AllocBeforeWrite(int nLen);
    /// Appends nSrcLen bytes; the source may lie inside this string's own text.
    void ConcatInPlace(int nSrcLen, const char* lpszSrcData);
    /// Sets this string to the nSrc1Len + nSrc2Len bytes of the two sources.
    void ConcatCopy(int nSrc1Len, const char* lpszSrc1Data, int nSrc2Len, const char* lpszSrc2Data);
    /// Overwrites the text with nSrcLen bytes (AllocBeforeWrite, copy, length).
    void AssignCopy(int nSrcLen, const char* lpszSrcData);

  private:
    bool IsSharedEmpty() const { return m_pchData == _afxPchNil; }
    /// Sets the recorded length and writes the terminator (never on the shared
    /// empty record, which stays as it is).
    void SetLength(int nLen);
    static void ReleaseRecord(_CStringData* data);

    char* m_pchData;
};

/// Byte-wise equality of the two C texts (up to the first zero byte), case-sensitive.
bool operator==(const CString& s1, const char* s2);
inline bool operator!=(const CString& s1, const char* s2) {
    return !(s1 == s2);
}

/// The shared empty string.
const CString& AfxGetEmptyString();

/// The root of the library's object classes: a virtual destructor and nothing else.
class CObject {
  public:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
    virtual ~CObject() = default;
};

/// A growable array of CString. Indexes are not checked: callers keep them
/// within 0 .. m_nCount-1, except where SetAtGrow and Add grow the array.
class CStringArray : public CObject {
  public:
    CStringArray() = default;
    CStringArray(const CStringArray&) = delete;
    CStringArray& operator=(const CStringArray&) = delete;
    ~CStringArray() override;

    /// Grows or shrinks to nNewSize elements (a negative size counts as 0). nGrowBy
    /// -1 keeps the growth step, any other value replaces it (0: automatic).
    void SetSize(int nNewSize, int nGrowBy = -1);
    void SetAtGrow(int nIndex, const char* newElement);
    void SetAtGrow(int nIndex, const CString& newElement);
    /// Appends; returns the index the new element received.
    int Add(const char* newElement);
    int Add(const CString& newElement);
    CString GetAt(int nIndex) const { return m_pStrings[nIndex]; }
    CString& ElementAt(int nIndex) { return m_pStrings[nIndex]; }
    CString& operator[](int nIndex) { return m_pStrings[nIndex]; }
    const CString& operator[](int nIndex) const { return m_pStrings[nIndex]; }
    int GetSize() const { return m_nCount; }
    void RemoveAll() { SetSize(0); }

    /// Storage of m_nCapacity slots, or null; slots at or past m_nCount are raw.
    CString* m_pStrings = nullptr;
    /// Elements in use.
    int32_t m_nCount = 0;
    /// Slots allocated.
    int32_t m_nCapacity = 0;
    /// Slots added when storage grows; 0 means automatic.
    int32_t m_nGrowStep = 0;

  private:
    static void ConstructElements(CString* pNewData, int nCount);
    static void DestructElements(CString* pData, int nCount);
};

}  // namespace Korvel

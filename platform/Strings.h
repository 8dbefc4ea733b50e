// String lists: the abstract TStrings (lines with attached objects, text, name=value access, streams
// with encodings) and the concrete TStringList.
#pragma once

#include "platform/Classes.h"
#include "platform/Encoding.h"
#include "platform/Streams.h"
#include "platform/SysTypes.h"

#include <vector>

namespace velin {

// Splits a text into lines at CR LF, CR and LF (LF CR is two breaks). A break at the very end does
// not start another line, so "" gives no line and "a\r\n" gives one.
std::vector<UnicodeString> SplitTextLines(UnicodeStringView Text);

// A list of lines, each with an optional non-owned object. Derived classes supply storage through
// GetCount, Get, Insert, Delete and Clear; everything else is built on those and may be overridden.
// Index errors raise EListError ("List index out of bounds").
class TStrings : public TPersistent {
public:
    int Count() const { return GetCount(); }
    UnicodeString Strings(int Index) const { return Get(Index); }
    void SetStrings(int Index, const UnicodeString& S) { Put(Index, S); }
    TObject* Objects(int Index) const { return GetObject(Index); }
    void SetObjects(int Index, TObject* AObject) { PutObject(Index, AObject); }

    // Appends S (a sorted list puts it in order) and returns its index.
    virtual int Add(const UnicodeString& S);
    virtual int AddObject(const UnicodeString& S, TObject* AObject);
    virtual void Insert(int Index, const UnicodeString& S) = 0;
    virtual void InsertObject(int Index, const UnicodeString& S, TObject* AObject);
    virtual void Delete(int Index) = 0;
    virtual void Clear() = 0;
    virtual void Exchange(int Index1, int Index2);
    // The first index whose text equals S under CompareStrings, or -1.
    virtual int IndexOf(const UnicodeString& S) const;
    int IndexOfObject(const TObject* AObject) const;
    // Appends every line and object of Strings, inside one update.
    virtual void AddStrings(const TStrings& Strings);

    // Updates nest; SetUpdateState(true) is called when the outermost update starts and
    // SetUpdateState(false) when it ends. An EndUpdate without BeginUpdate is ignored.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const noexcept { return fUpdateCount; }

    // Every line followed by LineBreak() (the last one too).
    UnicodeString Text() const { return GetTextStr(); }
    // Replaces the lines by those of SplitTextLines(Value), inside one update.
    void SetText(const UnicodeString& Value) { SetTextStr(Value); }
    const UnicodeString& LineBreak() const noexcept { return fLineBreak; }
    void SetLineBreak(const UnicodeString& Value) { fLineBreak = Value; }

    // Name=value lines. The name is the text before the first NameValueSeparator ("=" unless changed);
    // a line without one has no name and no value. Names compare as CompareStrings does.
    UnicodeString Names(int Index) const;
    UnicodeString ValueFromIndex(int Index) const;
    int IndexOfName(const UnicodeString& Name) const;
    // The value of the first line named Name, or "" when there is none.
    UnicodeString Values(const UnicodeString& Name) const;
    // Replaces the first line named Name, or appends one; an empty Value deletes the line instead.
    void SetValues(const UnicodeString& Name, const UnicodeString& Value);
    WideChar NameValueSeparator() const noexcept { return fNameValueSeparator; }
    void SetNameValueSeparator(WideChar Value) noexcept { fNameValueSeparator = Value; }

    // From another TStrings: its lines and objects replace ours (inside one update). Otherwise as
    // TPersistent::Assign.
    void Assign(TPersistent* Source) override;
    // Form streams: the lines as the defined property "Strings", a list of strings, written when
    // the list is not empty. Reading replaces the lines; on a malformed stream the lines read so
    // far stay and the reader's error passes through.
    void DefineProperties(TFiler& Filer) override;

    // Reads from the stream's position to its end. The encoding and the mark to skip come from
    // TEncoding::DetectEncoding: with Encoding null a mark selects UTF-8 or UTF-16 and text without
    // one is UTF-8 if valid, Windows-1252 otherwise; a given Encoding's mark is skipped only if present.
    // The encoding is remembered in Encoding(). Stream errors propagate and leave the list unchanged.
    // Overrides repeat the default argument.
    virtual void LoadFromStream(TStream& Stream, const TEncoding* Encoding = nullptr);
    // Writes Text() with Encoding, else the remembered Encoding(), else DefaultEncoding(); the
    // encoding's mark first when WriteBOM() is on.
    virtual void SaveToStream(TStream& Stream, const TEncoding* Encoding = nullptr);
    virtual void LoadFromFile(const UnicodeString& FileName, const TEncoding* Encoding = nullptr);
    // The whole text is encoded before the file is created, so a failure leaves an existing file alone.
    virtual void SaveToFile(const UnicodeString& FileName, const TEncoding* Encoding = nullptr);

    // The encoding of the last load, or null.
    const TEncoding* Encoding() const noexcept { return fEncoding; }
    // Used for saving when nothing else is known: UTF-8 (with its mark while WriteBOM is on), which
    // holds every character, so a list saved and loaded again through a stream is unchanged.
    const TEncoding* DefaultEncoding() const noexcept { return fDefaultEncoding; }
    void SetDefaultEncoding(const TEncoding* Value) noexcept {
        fDefaultEncoding = Value ? Value : TEncoding::UTF8();
    }
    bool WriteBOM() const noexcept { return fWriteBOM; }
    void SetWriteBOM(bool Value) noexcept { fWriteBOM = Value; }

    virtual int GetCount() const = 0;
    virtual UnicodeString Get(int Index) const = 0;
    // Replaces the text of line Index and keeps its object.
    virtual void Put(int Index, const UnicodeString& S);
    // The default list holds no objects: null, and storing one is ignored.
    virtual TObject* GetObject(int Index) const;
    virtual void PutObject(int Index, TObject* AObject);
    virtual UnicodeString GetTextStr() const;
    virtual void SetTextStr(const UnicodeString& Value);

protected:
    virtual void SetUpdateState(bool Updating);
    // Case-insensitive (AnsiCompareText) unless overridden.
    virtual int CompareStrings(const UnicodeString& S1, const UnicodeString& S2) const;
    void SetEncoding(const TEncoding* Value) noexcept { fEncoding = Value; }

private:
    int fUpdateCount = 0;
    UnicodeString fLineBreak = u"\r\n";
    WideChar fNameValueSeparator = u'=';
    const TEncoding* fEncoding = nullptr;
    const TEncoding* fDefaultEncoding = TEncoding::UTF8(); // never null
    bool fWriteBOM = true;
};

// Holds an update of a TStrings for a scope, so that it ends on every exit path.
class TStringsUpdate {
public:
    explicit TStringsUpdate(TStrings& Strings) : fStrings(Strings) { fStrings.BeginUpdate(); }
    ~TStringsUpdate() { fStrings.EndUpdate(); }
    TStringsUpdate(const TStringsUpdate&) = delete;
    TStringsUpdate& operator=(const TStringsUpdate&) = delete;

private:
    TStrings& fStrings;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// The concrete list. While Sorted, lines stay in CompareStrings order: Add puts a line in place
// (Duplicates decides about equal ones), and Insert, Put and Exchange raise EListError
// "Operation not allowed on sorted list". OnChanging and OnChange fire around every change, or
// once around an update.
class TStringList : public TStrings {
public:
    TStringList() = default;

    int GetCount() const override { return int(fItems.size()); }
    UnicodeString Get(int Index) const override;
    void Put(int Index, const UnicodeString& S) override;
    TObject* GetObject(int Index) const override;
    void PutObject(int Index, TObject* AObject) override;

    int Add(const UnicodeString& S) override;
    int AddObject(const UnicodeString& S, TObject* AObject) override;
    void Insert(int Index, const UnicodeString& S) override;
    void InsertObject(int Index, const UnicodeString& S, TObject* AObject) override;
    void Delete(int Index) override;
    void Clear() override;
    void Exchange(int Index1, int Index2) override;
    int IndexOf(const UnicodeString& S) const override;

    // Binary search of a sorted list: true when S is there, Index = its first position; otherwise
    // Index = where it would go. On an unsorted list the result is meaningless, as on the platform.
    bool Find(const UnicodeString& S, int& Index) const;
    // Stable sort by CompareStrings.
    virtual void Sort();

    bool Sorted() const noexcept { return fSorted; }
    void SetSorted(bool Value);
    TDuplicates Duplicates() const noexcept { return fDuplicates; }
    void SetDuplicates(TDuplicates Value) noexcept { fDuplicates = Value; }
    // Off by default; changing it re-sorts a sorted list.
    bool CaseSensitive() const noexcept { return fCaseSensitive; }
    void SetCaseSensitive(bool Value);

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void SetUpdateState(bool Updating) override;
    int CompareStrings(const UnicodeString& S1, const UnicodeString& S2) const override;
    virtual void Changing();
    virtual void Changed();

private:
    struct TItem {
        UnicodeString fString;
        TObject* fObject; // not owned
    };
    void CheckIndex(int Index) const;
    void CheckUnsorted() const;
    void InsertItem(int Index, const UnicodeString& S, TObject* AObject);

    std::vector<TItem> fItems; // in CompareStrings order while fSorted
    bool fSorted = false;
    bool fCaseSensitive = false;
    TDuplicates fDuplicates = dupIgnore;
};

} // namespace velin

// A small workbook for the formula tests: named sheets, defined names, an external-sheet table
// (entry 0 names the workbook itself, for external names) and shared formulas, served to the
// formula code through the document services table while the object lives.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "workbook/base/WStr.h"
#include "workbook/engine/formula/FormulaDocument.h"
#include "workbook/engine/formula/FormulaNode.h"

// The constructor installs one table of callbacks for the formula code and keeps the table it
// replaced; the destructor puts that one back, so overlapping instances must end in reverse order
// of creation. Each callback receives an opaque document or sheet pointer, casts it back and
// forwards to a private method or reads a field. The table itself therefore holds no state, and
// one static copy serves every instance. Tests fill the sheets, names, shared formulas and
// external-sheet entries first, and the lookups then scan those vectors in the order of adding.
class TestDocument {
public:
    // The address of this struct is the sheet handle the formula code sees; the back pointer leads
    // from a bare handle to its document.
    struct TestSheet {
        TestDocument* document;
        std::u16string name;
    };

    explicit TestDocument(std::vector<std::u16string> sheetNames) {
        // Each sheet is allocated on its own, so its handle stays valid when the vector
        // reallocates.
        for (auto& n : sheetNames) sheets_.push_back(std::make_unique<TestSheet>(TestSheet{this, n}));
        externs_.push_back({kSheetWorkbookItself, kSheetWorkbookItself});
        // The lambdas fill the table by position, so their order must match the fields of
        // FormulaDocumentServices. They capture nothing, which lets them convert to plain function
        // pointers.
        static const FormulaDocumentServices services{
            [](void* d, int32_t i) -> void* { return Self(d)->SheetAt(i); },
            [](void* d, const WCHAR* name, int32_t length) { return Self(d)->FindSheet(name, length); },
            [](void* s) -> void* { return static_cast<TestSheet*>(s)->document; },
            [](void* s) -> const WCHAR* { return static_cast<TestSheet*>(s)->name.c_str(); },
            [](void* d) { return Self(d)->date1904 ? 1 : 0; },
            [](void* d, const WCHAR* name, uint32_t* index) { return Self(d)->FindName(name, index); },
            [](void* d, uint32_t index) { return Self(d)->NameAt(index); },
            [](void* d, void* first, void* last) { return Self(d)->AddExtern(first, last); },
            [](void* d, void* first, void* last, uint16_t* index) { return Self(d)->FindExtern(first, last, index); },
            [](void* d, uint32_t index, void** first, void** last) {
                return Self(d)->ResolveExtern(index, first, last);
            },
            [](void* d, uint16_t row, uint8_t column) { return Self(d)->FindShared(row, column); },
            [](void* d, uint32_t index, uint32_t* book, const WCHAR** first, const WCHAR** last) {
                return Self(d)->DescribeOtherBook(index, book, first, last);
            },
        };
        previous_ = FormulaSetDocumentServices(&services);
    }
    ~TestDocument() {
        FormulaSetDocumentServices(previous_);
        // The texts come from WStrDup in AddName and are not released by the unique_ptr that owns
        // the DefinedName.
        for (auto& n : names_) EngineFree(n->text);
    }
    // A copy would free the same name texts twice, and its sheets would still point to the first
    // document.
    TestDocument(const TestDocument&) = delete;
    TestDocument& operator=(const TestDocument&) = delete;

    // An index out of range throws here, while the SheetAt callback answers null.
    void* Sheet(int i) { return sheets_.at(size_t(i)).get(); }
    // A workbook-level name, or one scoped to a sheet; returns its 1-based index.
    uint32_t AddName(const char16_t* text, void* scope = nullptr) {
        auto n = std::make_unique<DefinedName>();
        memset(n.get(), 0, sizeof(DefinedName));
        n->text = WStrDup(text);
        n->scopeSheet = scope;
        names_.push_back(std::move(n));
        return uint32_t(names_.size());
    }
    // Only the pointer is kept: the caller owns the formula and must keep it alive while lookups
    // can reach it.
    void AddShared(SharedFormula* shared) { shared_.push_back(shared); }
    size_t ExternCount() const { return externs_.size(); }
    // An external-sheet entry into another workbook (number `book`, sheets first..last); returns its index.
    uint16_t AddOtherBookExtern(uint32_t book, std::u16string first, std::u16string last) {
        // The null pair reserves an index in the shared table; the details go to otherBooks_ under
        // that index. In a new document this is entry 1.
        externs_.push_back({nullptr, nullptr});
        otherBooks_.push_back({uint32_t(externs_.size() - 1), book, std::move(first), std::move(last)});
        return uint16_t(externs_.size() - 1);
    }
    bool addExternCalls = true;
    bool date1904 = false;

private:
    static TestDocument* Self(void* d) { return static_cast<TestDocument*>(d); }
    void* SheetAt(int32_t i) { return i >= 0 && size_t(i) < sheets_.size() ? sheets_[size_t(i)].get() : nullptr; }
    // A negative length means a null-terminated name; otherwise exactly that many characters
    // count. Case matters here, unlike in FindName.
    int32_t FindSheet(const WCHAR* name, int32_t length) {
        std::u16string key = length < 0 ? std::u16string(name) : std::u16string(name, size_t(length));
        for (size_t i = 0; i < sheets_.size(); ++i)
            if (sheets_[i]->name == key) return int32_t(i);
        return -1;
    }
    DefinedName* FindName(const WCHAR* name, uint32_t* index) {
        for (size_t i = 0; i < names_.size(); ++i)
            if (WStrCompareNoCase(names_[i]->text, name) == 0) {
                *index = uint32_t(i + 1);
                return names_[i].get();
            }
        return nullptr;
    }
    DefinedName* NameAt(uint32_t index) {
        return index >= 1 && index <= names_.size() ? names_[index - 1].get() : nullptr;
    }
    // A pair already in the table is not added twice, and appending leaves earlier indexes
    // unchanged.
    QelError AddExtern(void* first, void* last) {
        uint16_t unused = 0;
        if (FindExtern(first, last, &unused) == kQelOk) return kQelOk;
        externs_.push_back({first, last});
        return kQelOk;
    }
    QelError FindExtern(void* first, void* last, uint16_t* index) {
        for (size_t i = 0; i < externs_.size(); ++i)
            if (externs_[i].first == first && externs_[i].second == last) {
                *index = uint16_t(i);
                return kQelOk;
            }
        return generalErrUnknownError;
    }
    QelError ResolveExtern(uint32_t index, void** first, void** last) {
        if (index >= externs_.size()) return generalErrUnknownError;
        *first = externs_[index].first;
        *last = externs_[index].second;
        return kQelOk;
    }
    // The returned texts point into otherBooks_, so adding another entry may invalidate them.
    QelError DescribeOtherBook(uint32_t index, uint32_t* book, const WCHAR** first, const WCHAR** last) {
        for (const OtherBook& other : otherBooks_)
            if (other.extern_ == index) {
                *book = other.book;
                *first = other.first.c_str();
                *last = other.last.c_str();
                return kQelOk;
            }
        return generalErrUnknownError;
    }
    // Bit 0 of flags marks an array formula, found by its range's first cell; any other is found
    // by its anchor cell.
    SharedFormula* FindShared(uint16_t row, uint8_t column) {
        for (SharedFormula* s : shared_) {
            bool array = s->flags & 1;
            if (array ? (s->firstRow == row && s->firstColumn == column)
                      : (s->anchorRow == row && s->anchorColumn == column))
                return s;
        }
        return nullptr;
    }

    std::vector<std::unique_ptr<TestSheet>> sheets_;
    std::vector<std::unique_ptr<DefinedName>> names_;
    std::vector<std::pair<void*, void*>> externs_;
    std::vector<SharedFormula*> shared_;
    struct OtherBook {
        uint32_t extern_;
        uint32_t book;
        std::u16string first, last;
    };
    std::vector<OtherBook> otherBooks_;
    const FormulaDocumentServices* previous_ = nullptr;
};

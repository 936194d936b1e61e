/*
 * Tests the keys, the tree and the profile list in a library loaded at run time, calling its
 * operations at the addresses found under their mangled names instead of linking to them. The
 * fixture loads the library and fills one shared table before the first test. Helpers then build
 * objects in raw storage with the library's constructors and call member functions through that
 * table. Inline getters and virtual calls need no table and are used directly, so the class
 * layouts compiled here must match the library's.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "pims/PimKeys.h"
#include "pims/PimModel.h"
#include "toolkit/DynamicLibrary.h"
#include "toolkit/UTF8.h"

using namespace Pims;
using ProfilesManagement::Profiles;

namespace {

// Must be set before Symbol is called. Addresses taken from it are good only while the library
// stays loaded.
Toolkit::DynamicLibrary* library = nullptr;

void* Symbol(const char* name) {
    void* address = library->GetSymbol(Toolkit::UTF8::ToUNICODE(name));
    // A non-fatal check, so loading goes on and one run can name several missing symbols.
    EXPECT_NE(address, nullptr) << name;
    return address;
}

// For free functions, static members, constructors and destructors, which are called here with a
// plain function pointer.
template <class F>
F Function(const char* name) {
    return reinterpret_cast<F>(Symbol(name));
}

// A pointer to a non-virtual member function is, in the C++ ABI of this
// platform, the function's address followed by a zero this-adjustment.
template <class M>
M Member(const char* name) {
    struct {
        void* address;
        std::ptrdiff_t adjustment;
    } representation{Symbol(name), 0};
    // The copy below makes sense only if M consists of exactly these two words; any other size
    // stops the build.
    static_assert(sizeof(M) == sizeof(representation), "unexpected member pointer layout");
    M member;
    // Copied as bytes because no cast turns a plain address into a member pointer.
    std::memcpy(static_cast<void*>(&member), &representation, sizeof member);
    return member;
}

// The library's operations, found by their exported names once it is loaded.
struct Api {
    int (*hexaToInt)(const char*);
    // C++ has no pointer type for constructors and destructors. They are held as plain functions
    // whose first argument is the object, which is how this ABI passes it.
    void (*foldersNew)(Folders*);
    void (*foldersDelete)(Folders*);
    Composite* (Folders::*addFolder)(const TStringW&, void*, int, bool, PimVersion::Pim);
    Composite* (Folders::*addSubFolder)(const TStringW&, Composite*, void*, int, PimVersion::Pim, int);
    Composite* (Folders::*addSubFolderEx)(const TStringW&, Composite*, void*, int, bool, PimVersion::Pim, int);
    Item* (Folders::*addItem)(const TStringW&, Composite*, void*, int, PimVersion::Pim, int);
    void (Folders::*clear)();
    void (*compositeNew)(Composite*, const TStringW&, PimVersion::Pim);
    void (*itemNew)(Item*, const TStringW&, PimVersion::Pim);
    // This and the next entry are the two overloads of Component::AddItem, kept apart by name.
    void (Component::*addItemTo)(void*);
    void (Component::*addKey)(BaseKey*);
    void (Component::*itemsClear)();
    // Composite::Clear is static, hence an ordinary function pointer, while ClearAll needs an
    // object.
    void (*compositeClear)(Composite*);
    size_t (Composite::*clearAll)();
    void (*notesKeyNew)(NotesKey*);
    void (*vistaKeyNew)(VistaKey*);
    void (*macKeyNew)(MacOSKey*);
    void (NotesKey::*notesSetEntryId)(const TStringW&);
    void (NotesKey::*notesSetParentEntryId)(const TStringW&);
    void (VistaKey::*vistaSetEntryId)(TStringW);
    void (VistaKey::*vistaSetParentEntryId)(TStringW);
    void (MacOSKey::*macSetEntryId)(TStringW);
    void (MacOSKey::*macSetParentEntryId)(TStringW);
    void (BaseKey::*setKeyType)(int);
    void (Profiles::*profilesAdd)(const TStringW&);
    size_t (Profiles::*profilesCount)() const;
    void (Profiles::*profilesClear)();

    // The names encode the parameter types, so changing a parameter in the header makes the lookup
    // fail instead of passing wrong arguments. Return types are not part of these names, so a
    // change there would go unnoticed.
    void Load() {
        hexaToInt = Function<int (*)(const char*)>("_ZN4Pims17CommonPimsAdapter9HexaToIntEPKc");
        // C1 names the constructor for a complete object. D1 below is the matching destructor,
        // which destroys the object without freeing its memory, as Tree needs for its own storage.
        foldersNew = Function<void (*)(Folders*)>("_ZN4Pims7FoldersC1Ev");
        foldersDelete = Function<void (*)(Folders*)>("_ZN4Pims7FoldersD1Ev");
        addFolder = Member<decltype(addFolder)>("_ZN4Pims7Folders9AddFolderERK7TStringIwEPvibNS_10PimVersion3PimE");
        addSubFolder = Member<decltype(addSubFolder)>(
            "_ZN4Pims7Folders12AddSubFolderERK7TStringIwEPNS_9CompositeEPviNS_10PimVersion3PimEi");
        addSubFolderEx = Member<decltype(addSubFolderEx)>(
            "_ZN4Pims7Folders14AddSubFolderExERK7TStringIwEPNS_9CompositeEPvibNS_10PimVersion3PimEi");
        addItem = Member<decltype(addItem)>(
            "_ZN4Pims7Folders7AddItemERK7TStringIwEPNS_9CompositeEPviNS_10PimVersion3PimEi");
        clear = Member<decltype(clear)>("_ZN4Pims7Folders5ClearEv");
        compositeNew = Function<decltype(compositeNew)>("_ZN4Pims9CompositeC1ERK7TStringIwENS_10PimVersion3PimE");
        itemNew = Function<decltype(itemNew)>("_ZN4Pims4ItemC1ERK7TStringIwENS_10PimVersion3PimE");
        addItemTo = Member<decltype(addItemTo)>("_ZN4Pims9Component7AddItemEPv");
        addKey = Member<decltype(addKey)>("_ZN4Pims9Component7AddItemEPNS_7BaseKeyE");
        itemsClear = Member<decltype(itemsClear)>("_ZN4Pims9Component10ItemsClearEv");
        // S0_ refers back to Pims::Composite, already spelled out in the name. Nothing in the name
        // shows that the function is static.
        compositeClear = Function<decltype(compositeClear)>("_ZN4Pims9Composite5ClearEPS0_");
        clearAll = Member<decltype(clearAll)>("_ZN4Pims9Composite8ClearAllEv");
        notesKeyNew = Function<decltype(notesKeyNew)>("_ZN4Pims8NotesKeyC1Ev");
        vistaKeyNew = Function<decltype(vistaKeyNew)>("_ZN4Pims8VistaKeyC1Ev");
        macKeyNew = Function<decltype(macKeyNew)>("_ZN4Pims8MacOSKeyC1Ev");
        notesSetEntryId = Member<decltype(notesSetEntryId)>("_ZN4Pims8NotesKey10SetEntryIdERK7TStringIwE");
        notesSetParentEntryId =
            Member<decltype(notesSetParentEntryId)>("_ZN4Pims8NotesKey16SetParentEntryIdERK7TStringIwE");
        // These setters take the id by value, so the name ends in the bare type, without the RK
        // that marks a const reference in the NotesKey names.
        vistaSetEntryId = Member<decltype(vistaSetEntryId)>("_ZN4Pims8VistaKey10SetEntryIdE7TStringIwE");
        vistaSetParentEntryId =
            Member<decltype(vistaSetParentEntryId)>("_ZN4Pims8VistaKey16SetParentEntryIdE7TStringIwE");
        macSetEntryId = Member<decltype(macSetEntryId)>("_ZN4Pims8MacOSKey10SetEntryIdE7TStringIwE");
        macSetParentEntryId =
            Member<decltype(macSetParentEntryId)>("_ZN4Pims8MacOSKey16SetParentEntryIdE7TStringIwE");
        setKeyType = Member<decltype(setKeyType)>("_ZN4Pims7BaseKey10SetKeyTypeEi");
        profilesAdd = Member<decltype(profilesAdd)>("_ZN18ProfilesManagement8Profiles3AddERK7TStringIwE");
        // The K after _ZN marks a const member function.
        profilesCount = Member<decltype(profilesCount)>("_ZNK18ProfilesManagement8Profiles5CountEv");
        profilesClear = Member<decltype(profilesClear)>("_ZN18ProfilesManagement8Profiles5ClearEv");
    }
} api;

// Objects are made in raw storage by the library's constructors; the
// destructors are virtual, so a plain delete reaches the library's code.
template <class T, class... Args, class... Given>
T* Make(void (*constructor)(T*, Args...), Given&&... args) {
    // The global operator new pairs with the plain delete that later frees the object.
    T* object = static_cast<T*>(::operator new(sizeof(T)));
    // Args come from the constructor's type and Given from the call. Deducing them separately lets
    // a temporary TStringW bind to a const TStringW& parameter.
    constructor(object, std::forward<Given>(args)...);
    return object;
}

// A Folders tree made and destroyed by the library.
class Tree {
public:
    Tree() { api.foldersNew(Get()); }
    // Only destroys the tree; the bytes belong to this object.
    ~Tree() { api.foldersDelete(Get()); }
    Folders* Get() { return reinterpret_cast<Folders*>(m_storage); }
    Folders* operator->() { return Get(); }
    Composite* Root() { return Get()->GetRoot().Get(); }

    Composite* AddFolder(const TStringW& name, void* key, int objectType, bool canWrite, PimVersion::Pim pim) {
        return (Get()->*api.addFolder)(name, key, objectType, canWrite, pim);
    }
    // Fixes the key to null, the object type to 3 and the store to Vista. A test that needs other
    // values calls through the table.
    Composite* AddSubFolder(const TStringW& name, Composite* parent, int folderItemsType) {
        return (Get()->*api.addSubFolder)(name, parent, nullptr, 3, PimVersion::Vista, folderItemsType);
    }
    Item* AddItem(const TStringW& name, Composite* parent, void* key = nullptr, int objectType = 0,
                  int folderItemsType = 0) {
        return (Get()->*api.addItem)(name, parent, key, objectType, PimVersion::Vista, folderItemsType);
    }

private:
    // Raw bytes rather than a Folders member, which would make the test call the constructor and
    // destructor by itself and so need them at link time.
    alignas(Folders) unsigned char m_storage[sizeof(Folders)];
};

// Separate names choose the overload; a bare nullptr passed to AddItem would be ambiguous.
void AddKey(Component* node, BaseKey* key) { (node->*api.addKey)(key); }
void AddUntyped(Component* node, void* item) { (node->*api.addItemTo)(item); }
void ItemsClear(Component* node) { (node->*api.itemsClear)(); }
size_t ClearAll(Composite* folder) { return (folder->*api.clearAll)(); }

class PimKeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        library = new Toolkit::DynamicLibrary(Toolkit::UTF8::ToUNICODE(PIMKEYS_LIBRARY));
        // If loading failed, the table stays null, and SetUp fails each test before its body can
        // call through it.
        if (library->IsLoaded()) api.Load();
    }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(library->IsLoaded()) << PIMKEYS_LIBRARY;
        // This is the last entry that Load fills in, so a non-null value shows that Load ran to
        // its end.
        ASSERT_NE(api.profilesClear, nullptr);
    }
};

}  // namespace

TEST_F(PimKeysTest, HexaToIntDecodesUpToTwoDigits) {
    // A character that is no digit counts as 0 without ending the scan: "g7" gives 0x07 and "7g"
    // gives 0x70, while "123" stops after two characters at 0x12. The literal "\xff" "1" is split
    // because, unbroken, the 1 would be read as part of the escape.
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"00", 0x00}, {"09", 0x09}, {"1", 0x10},  {"ff", 255}, {"FF", 255}, {"aB", 0xAB},
        {"7f", 0x7F}, {"g7", 0x07}, {"7g", 0x70}, {"", 0},     {"zz", 0},   {"123", 0x12},
        {" 5", 0x05}, {"\xff" "1", 0x01},         {"G", 0},    {"-1", 0x01},
    };
    for (const Case& c : cases) EXPECT_EQ(api.hexaToInt(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(api.hexaToInt(nullptr), 0);
}

TEST_F(PimKeysTest, FoldersBuildATreeUnderRoot) {
    Tree tree;
    Composite* root = tree.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName(), L"root");
    EXPECT_EQ(root->GetComponentType(), ComponentFolder);

    // Only its address matters: the tree stores the key pointer and neither reads nor frees what
    // it points to.
    int storeKey = 0;
    Composite* contacts = tree.AddFolder(L"Contacts", &storeKey, 7, false, PimVersion::Vista);
    ASSERT_EQ(root->GetChild().size(), 1u);
    EXPECT_EQ(root->GetChild()[0], contacts);
    EXPECT_EQ(contacts->GetName(), L"Contacts");
    EXPECT_EQ(contacts->GetItemKey(), &storeKey);
    EXPECT_EQ(contacts->GetObjectType(), 7);
    EXPECT_FALSE(contacts->GetCanWrite());
    EXPECT_TRUE(contacts->GetHasChild());
    // AddFolder takes no folder items type, so it stays 0 and items added to the folder remain the
    // caller's.
    EXPECT_EQ(contacts->GetFolderItemsType(), 0);
    EXPECT_EQ(contacts->GetComponentType(), ComponentFolder);

    // Called through the table because the Tree helper would pass a null key.
    Composite* work = (tree.Get()->*api.addSubFolder)(L"Work", contacts, &storeKey, 3, PimVersion::Vista, 1);
    // Nothing in the call asked for this: AddSubFolder passes true on to AddSubFolderEx, which the
    // next folder calls with false.
    EXPECT_TRUE(work->GetCanWrite());
    EXPECT_TRUE(work->GetHasChild());
    EXPECT_EQ(work->GetFolderItemsType(), 1);
    EXPECT_EQ(work->GetItemKey(), &storeKey);
    EXPECT_EQ(work->GetObjectType(), 3);
    Composite* archive =
        (tree.Get()->*api.addSubFolderEx)(L"Archive", contacts, nullptr, 4, false, PimVersion::Vista, 0);
    EXPECT_FALSE(archive->GetCanWrite());
    EXPECT_TRUE(archive->GetHasChild());
    EXPECT_EQ(archive->GetObjectType(), 4);
    ASSERT_EQ(contacts->GetChild().size(), 2u);
    EXPECT_EQ(contacts->GetChild()[1], archive);

    Item* entry = tree.AddItem(L"Alice", work, &storeKey, 9, 2);
    EXPECT_EQ(entry->GetName(), L"Alice");
    EXPECT_EQ(entry->GetComponentType(), ComponentItem);
    EXPECT_FALSE(entry->GetHasChild());
    EXPECT_EQ(entry->GetItemKey(), &storeKey);
    EXPECT_EQ(entry->GetObjectType(), 9);
    // The value 2 is stored as given. It is not OwnedKeyItems, so the entry would not destroy
    // items of its own.
    EXPECT_EQ(entry->GetFolderItemsType(), 2);
    ASSERT_EQ(work->GetChild().size(), 1u);
    EXPECT_EQ(work->GetChild()[0], entry);

    // An item takes no children; Add is reached through the virtual table.
    Component* asComponent = entry;
    // Archive already belongs to Contacts. If the entry took ownership as well, the clear below
    // would destroy it twice.
    asComponent->Add(archive);
    (tree.Get()->*api.clear)();
    // The pointers to Contacts, Work, Archive and Alice are dangling from here on; only the root
    // survives.
    EXPECT_TRUE(root->GetChild().empty());
    // The tree is usable again after a clear.
    tree.AddFolder(L"Again", nullptr, 0, true, PimVersion::Notes);
    EXPECT_EQ(root->GetChild().size(), 1u);
}

TEST_F(PimKeysTest, ClearingFoldersDestroysOwnedKeyItemsAndSparesTheCallersOnes) {
    // Made outside the block so that it can be read after the tree is gone.
    NotesKey* callerKey = Make(api.notesKeyNew);
    (callerKey->*api.notesSetEntryId)(L"kept");
    {
        Tree tree;
        Composite* owned = tree.AddFolder(L"Owned", nullptr, 0, true, PimVersion::Notes);
        owned->SetFolderItemsType(OwnedKeyItems);
        AddKey(owned, Make(api.vistaKeyNew));
        AddKey(owned, Make(api.macKeyNew));
        AddKey(owned, nullptr);
        AddUntyped(owned, nullptr);
        // Two keys went in. The null key and the null untyped item were both ignored.
        EXPECT_EQ(owned->GetItems().size(), 2u);

        Composite* deep = tree.AddSubFolder(L"Deep", owned, OwnedKeyItems);
        // An item node can own keys just as a folder can, so this covers destruction two levels
        // down.
        Item* item = tree.AddItem(L"Entry", deep, nullptr, 0, OwnedKeyItems);
        AddKey(item, Make(api.notesKeyNew));
        AddKey(deep, Make(api.notesKeyNew));

        Composite* borrowed = tree.AddFolder(L"Borrowed", nullptr, 0, true, PimVersion::Notes);
        AddKey(borrowed, callerKey);
        // Lives on the stack, so an attempt to delete it as a key would be a serious error.
        int plain = 5;
        AddUntyped(borrowed, &plain);
        // The folder items type is still 0 here, so the call leaves both entries alone.
        ItemsClear(borrowed);
        EXPECT_EQ(borrowed->GetItems().size(), 2u);

        ItemsClear(owned);
        EXPECT_TRUE(owned->GetItems().empty());
        // Added after the clear, so that the folder's destructor also has a key to destroy.
        AddKey(owned, Make(api.vistaKeyNew));
        // The rest goes with the tree; the sanitizer build reports any leak.
    }
    // The key is still readable after its folder was destroyed, so it was not taken along.
    EXPECT_EQ(callerKey->GetEntryId(), L"kept");
    delete callerKey;
}

TEST_F(PimKeysTest, ClearingOneFolderEmptiesItSoTheTreeDoesNotFreeItTwice) {
    Tree tree;
    Composite* top = tree.AddFolder(L"Top", nullptr, 0, true, PimVersion::Vista);
    Composite* sub = tree.AddSubFolder(L"Sub", top, 0);
    tree.AddItem(L"A", sub);
    tree.AddItem(L"B", top);
    Component* asComponent = top;
    // A folder does store a null child: Sub, B and the null make 3. Deleting the null later has no
    // effect.
    asComponent->Add(nullptr);
    ASSERT_EQ(top->GetChild().size(), 3u);

    api.compositeClear(top);
    EXPECT_TRUE(top->GetChild().empty());
    api.compositeClear(nullptr);
    // This destroys Top itself. Had Top kept its old child pointers, its destructor would delete
    // them a second time.
    EXPECT_EQ(ClearAll(tree.Root()), 0u);
    EXPECT_TRUE(tree.Root()->GetChild().empty());
}

TEST_F(PimKeysTest, NodesAreDestroyedAsWhatTheyAreWhateverTheirHasChildFlag) {
    Tree tree;
    // A folder built by hand keeps has-child false; an item claims children.
    Composite* plain = Make(api.compositeNew, TStringW(L"Plain"), PimVersion::MacOS);
    Component* asComponent = plain;
    asComponent->Add(Make(api.itemNew, TStringW(L"Inner"), PimVersion::MacOS));
    plain->SetFolderItemsType(OwnedKeyItems);
    // The key hangs on a folder that is not yet in the tree; ownership depends on the folder items
    // type alone.
    AddKey(plain, Make(api.macKeyNew));
    asComponent = tree.Root();
    asComponent->Add(plain);
    Item* odd = Make(api.itemNew, TStringW(L"Odd"), PimVersion::MacOS);
    odd->SetHasChild(true);
    asComponent->Add(odd);
    EXPECT_FALSE(plain->GetHasChild());
    // The virtual destructor decides what happens: Plain takes Inner and its key with it although
    // its flag is false, and Odd is destroyed as an item although its flag is true.
    EXPECT_EQ(ClearAll(tree.Root()), 0u);
}

TEST_F(PimKeysTest, NodesWithoutParentBelongToTheCaller) {
    Tree tree;
    Composite* loose = tree.AddSubFolder(L"Loose", nullptr, 0);
    // The parent counts, not the tree: this item belongs to Loose, which itself belongs to the
    // caller.
    Item* item = tree.AddItem(L"Loose item", loose);
    Item* alone = tree.AddItem(L"Alone", nullptr);
    EXPECT_TRUE(tree.Root()->GetChild().empty());
    ASSERT_EQ(loose->GetChild().size(), 1u);
    EXPECT_EQ(loose->GetChild()[0], item);
    // Deleting the folder takes its subtree with it.
    delete loose;
    // Only two deletes are needed, because Loose item went with its folder.
    delete alone;
}

TEST_F(PimKeysTest, KeysKeepTheirIdentifiersAndType) {
    NotesKey* notes = Make(api.notesKeyNew);
    VistaKey* vista = Make(api.vistaKeyNew);
    MacOSKey* mac = Make(api.macKeyNew);
    EXPECT_EQ(notes->GetKeyType(), 2);
    EXPECT_EQ(vista->GetKeyType(), 4);
    EXPECT_EQ(mac->GetKeyType(), 5);
    // A new key has empty ids until a setter is called.
    EXPECT_TRUE(notes->GetEntryId().empty());
    EXPECT_TRUE(notes->GetParentEntryId().empty());
    EXPECT_TRUE(vista->GetEntryId().empty());
    EXPECT_TRUE(mac->GetParentEntryId().empty());

    (notes->*api.notesSetEntryId)(L"N-1");
    (notes->*api.notesSetParentEntryId)(L"N-0");
    (vista->*api.vistaSetEntryId)(L"V-1");
    (vista->*api.vistaSetParentEntryId)(L"V-0");
    (mac->*api.macSetEntryId)(L"M-1");
    (mac->*api.macSetParentEntryId)(L"M-0");
    EXPECT_EQ(notes->GetEntryId(), L"N-1");
    EXPECT_EQ(notes->GetParentEntryId(), L"N-0");
    EXPECT_EQ(vista->GetEntryId(), L"V-1");
    EXPECT_EQ(vista->GetParentEntryId(), L"V-0");
    EXPECT_EQ(mac->GetEntryId(), L"M-1");
    EXPECT_EQ(mac->GetParentEntryId(), L"M-0");

    (mac->*api.setKeyType)(9);
    // The type is a plain stored number, so a setter call can replace the one the constructor
    // gave.
    EXPECT_EQ(mac->GetKeyType(), 9);
    // Destroyed through the base, each key runs its whole destructor.
    for (BaseKey* key : {static_cast<BaseKey*>(notes), static_cast<BaseKey*>(vista), static_cast<BaseKey*>(mac)})
        delete key;
}

TEST_F(PimKeysTest, ProfilesKeepNonEmptyNames) {
    // Profiles declares no constructor, so the compiler generates one here and no library call is
    // needed to make it.
    Profiles profiles;
    EXPECT_EQ((profiles.*api.profilesCount)(), 0u);
    (profiles.*api.profilesAdd)(L"Home");
    (profiles.*api.profilesAdd)(L"");
    (profiles.*api.profilesAdd)(L"Work");
    (profiles.*api.profilesAdd)(L"Work");
    // Four calls leave three names: the empty one is dropped and the second Work is kept.
    EXPECT_EQ((profiles.*api.profilesCount)(), 3u);
    // Work moves up to index 1, since the empty name left no gap.
    EXPECT_EQ(profiles.GetNames()[1], L"Work");
    (profiles.*api.profilesClear)();
    EXPECT_EQ((profiles.*api.profilesCount)(), 0u);
}

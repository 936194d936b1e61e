/*
 * Exercises three ways of reaching contacts: a store kept in a file, a cache that finds contacts
 * by phone number, and stores made by plug-ins. The file tests export to a temporary directory,
 * read or patch the bytes, and import them again while a listener records progress and can cancel.
 * The lookup tests put the cache in front of an in-memory store whose results they set by hand,
 * then watch how imports, store events and changes made through the cache alter what a number
 * finds. The plug-in tests import from each loaded store to learn which plug-in made it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "phonebook/FSContactAdapter.h"
#include "phonebook/PersistentContactAdapter.h"
#include "testsupport/TestEnv.h"
#include "toolkit/UTF8.h"

using namespace Contacts;
using Data::DataAdapterError;
using Toolkit::smart_ptr;

namespace {

TString<wchar_t> Wide(const std::string& s) { return Toolkit::UTF8::ToUNICODE(s); }

// The numbers are added in the order given, and the tests rely on that when they read or change
// the first one through GetList()[0]. An empty list gives a contact without telephones.
smart_ptr<Contact> Person(const std::wstring& name, std::initializer_list<std::wstring> numbers) {
    smart_ptr<Contact> c = Contact::Create();
    c->GetName()->SetFullName(TString<wchar_t>(name));
    for (const std::wstring& n : numbers) c->GetTelephones()->Add(Telephone::Create(TString<wchar_t>(n)));
    return c;
}

// An invalid handle gives an empty string, so a failed lookup can be compared with
// TString<wchar_t>() like any other result.
TString<wchar_t> NameOf(const smart_ptr<Contact>& c) {
    TString<wchar_t> full;
    if (c.IsValid()) c->GetName()->GetFullName(full);
    return full;
}

// Keeps what each callback reported so that a test can check it after the operation has returned.
// Only the running position and the total are kept; the first number passed to OnProgress is
// ignored.
class ProgressLog : public Data::IDataProgression<Contact> {
public:
    int begins = 0, errors = 0;
    std::vector<unsigned> positions;
    std::vector<unsigned> totals;
    std::vector<Data::DataProgressionState> ends;
    // Position at which to ask for a cancel. The positions reported in these tests start at 1,
    // which leaves 0 free to mean no cancel.
    int cancelAt = 0;
    void OnProgressBegin() override { ++begins; }
    void OnProgressEnd(Data::DataProgressionState s) override { ends.push_back(s); }
    void OnProgress(unsigned, unsigned total, unsigned position, Data::DataProgressionState& state,
                    const smart_ptr<Contact>&) override {
        positions.push_back(position);
        totals.push_back(total);
        // state refers to the store's own variable, so this assignment is how the request travels
        // back to the running operation.
        if (cancelAt != 0 && static_cast<int>(position) == cancelAt) state = Data::DATA_PROGRESSION_CANCEL;
    }
    void OnProgressError(Data::DataAdapterError, Data::DataProgressionState&, const smart_ptr<Contact>&) override {
        ++errors;
    }
};

// The members are initialised in the order they are declared: path needs dir, and store needs
// path. gtest builds a new fixture for each test, so no test sees a file left by another.
class FileStoreTest : public ::testing::Test {
protected:
    TestSupport::TempDir dir{"fscontacts"};
    std::string path = dir / "book.bin";
    smart_ptr<FSContactAdapter> store{new FSContactAdapter(Wide(path))};
    smart_ptr<ProgressLog> log{new ProgressLog};
    // AddListener has one overload for progress listeners and one for change listeners; the cast
    // to the interface type selects the progress list.
    void SetUp() override { store->AddListener(log.StaticCast<Data::IDataProgression<Contact>>()); }
};

// The listener is told the position counted from 1 and an unchanging total, here 1, 2, 3 out of 3.
TEST_F(FileStoreTest, ExportThenImportGivesTheContactsInOrder) {
    std::vector<smart_ptr<Contact>> three = {Person(L"A", {L"1"}), Person(L"B", {}), Person(L"C", {L"3"})};
    EXPECT_EQ(Data::DATA_ADAPTER_OK, store->Export(three));
    EXPECT_EQ(std::vector<unsigned>({1, 2, 3}), log->positions);
    EXPECT_EQ(std::vector<unsigned>({3, 3, 3}), log->totals);

    // Starting with a stale entry shows that Import replaces the list: appending would give four
    // contacts instead of three.
    std::vector<smart_ptr<Contact>> back = {Person(L"stale", {})};
    EXPECT_EQ(Data::DATA_ADAPTER_OK, store->Import(back));
    ASSERT_EQ(3u, back.size());
    EXPECT_EQ(TString<wchar_t>(L"A"), NameOf(back[0]));
    EXPECT_EQ(TString<wchar_t>(L"C"), NameOf(back[2]));
    EXPECT_EQ(TString<wchar_t>(L"3"), back[2]->GetTelephones()->GetList()[0]->GetValue());

    // An empty store is a count alone.
    EXPECT_EQ(Data::DATA_ADAPTER_OK, store->Export({}));
    // The count takes four bytes, so zero contacts are stored as four zero bytes with nothing
    // after them.
    EXPECT_EQ(std::string(4, '\0'), TestSupport::ReadFile(path));
    EXPECT_EQ(Data::DATA_PROGRESSION_COMPLETED, log->ends.back());
    // back still holds the three contacts from the earlier import, so this also checks that an
    // empty file empties the list.
    EXPECT_EQ(Data::DATA_ADAPTER_OK, store->Import(back));
    EXPECT_TRUE(back.empty());
}

// Cancelling at position 1 still leaves the first contact in the file. The count ahead of it was
// written for all three, which is why the later import reports a partial result instead of
// success.
TEST_F(FileStoreTest, ListenerStopsTheExport) {
    log->cancelAt = 1;
    EXPECT_EQ(Data::DATA_ADAPTER_CANCELLED, store->Export({Person(L"A", {}), Person(L"B", {}), Person(L"C", {})}));
    EXPECT_EQ(Data::DATA_PROGRESSION_CANCEL, log->ends.back());
    // The same listener stays registered for the import below, which has to run without a cancel
    // request.
    log->cancelAt = 0;
    std::vector<smart_ptr<Contact>> back;
    // The count says three, one follows.
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, store->Import(back));
    EXPECT_EQ(1u, back.size());
}

// The file really holds two contacts while its count is patched to claim more. Both readable
// contacts must still be returned, with one error for the point where reading stops.
TEST_F(FileStoreTest, ImportStopsAtTheFirstUnreadableContact) {
    ASSERT_EQ(Data::DATA_ADAPTER_OK, store->Export({Person(L"A", {}), Person(L"B", {})}));
    std::string bytes = TestSupport::ReadFile(path);
    // count is what gets written over the start of the file and expected is how many contacts can
    // still be read. The largest 32-bit count checks that the claimed number alone does not decide
    // how much is returned.
    struct Case {
        uint32_t count;
        size_t expected;
    } cases[] = {{3, 2}, {0xFFFFFFFFu, 2}};
    for (const Case& c : cases) {
        // Writes the count with its lowest byte first: 3 becomes the bytes 03 00 00 00, and
        // 0xFFFFFFFF becomes four FF bytes. The contact data after those four bytes stays as
        // exported.
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((c.count >> (8 * i)) & 0xFF);
        TestSupport::WriteFile(path, bytes);
        // One log serves both cases, so the error count has to start again for each.
        log->errors = 0;
        std::vector<smart_ptr<Contact>> back;
        EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, store->Import(back)) << c.count;
        EXPECT_EQ(c.expected, back.size());
        EXPECT_EQ(1, log->errors);
    }
}

TEST_F(FileStoreTest, MissingFileAndUnsupportedOperations) {
    std::vector<smart_ptr<Contact>> back;
    EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, store->Import(back));
    // A file that cannot be opened is reported through the result alone; OnProgressBegin must not
    // have been called.
    EXPECT_EQ(0, log->begins);
    // The parent directories do not exist, so this export has nowhere to create its file.
    smart_ptr<FSContactAdapter> nowhere(new FSContactAdapter(Wide(dir / "no/dir/book.bin")));
    EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, nowhere->Export({Person(L"A", {})}));
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_SUPPORTED, store->Clear());
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_SUPPORTED, store->Clear(back));
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_SUPPORTED, store->Update({}));
    // Both start at 7 so that the zero sum below proves the call wrote to them, although its
    // answer is that counting is not supported.
    unsigned long long count = 7, capacity = 7;
    EXPECT_EQ(Data::DATA_ADAPTER_NOT_SUPPORTED, store->GetDataCount(count, capacity));
    EXPECT_EQ(0u, count + capacity);
    // The limit passed in comes back unchanged, here 77 for a text of one non-ASCII character.
    EXPECT_EQ(77u, store->GetMaximumSupportedLengthForData(L"\u4e2d", 77));
}

// ---------------------------------------------------------------------------

struct FakeDevice {
    unsigned long long imei = 1;
    unsigned long long GetImei() const { return imei; }
};
struct FakeDeviceEvent {
    virtual ~FakeDeviceEvent() = default;
    virtual void OnDeviceLost(FakeDevice&) {}
};
using Cached = BasicPersistentContactAdapter<FakeDevice, FakeDeviceEvent>;

// A contact store in memory; it announces nothing on its own.
class MemoryBook : public ContactAdapter {
public:
    // Filled directly by the tests. Export, Clear and Update leave it alone, so a lookup that
    // changes after one of them reflects the cache's own bookkeeping.
    std::vector<smart_ptr<Contact>> contacts;
    // Counts the readings that reach this store, which tells an import answered by the cache from
    // one passed on.
    int imports = 0;
    // Answer given by import, export, clear and update, so a test can make the next operation fail
    // or end partially. Initialisation and counting succeed regardless.
    DataAdapterError result = Data::DATA_ADAPTER_OK;

protected:
    DataAdapterError InitializeAdapter() override { return Data::DATA_ADAPTER_OK; }
    DataAdapterError DoImport(Records& r) override {
        ++imports;
        // The contacts are handed over whatever result says, so a failing or partial import still
        // fills the list.
        r = contacts;
        return result;
    }
    DataAdapterError DoExport(const Records&) override { return result; }
    DataAdapterError DoClear() override { return result; }
    DataAdapterError DoClear(const Records&) override { return result; }
    DataAdapterError DoUpdate(const UpdateList&) override { return result; }
    DataAdapterError DoGetDataCount(unsigned long long& c, unsigned long long& m) override {
        c = contacts.size();
        m = 250;
        return Data::DATA_ADAPTER_OK;
    }
};

// The fixture keeps its own handle to the store behind the cache, because the tests change its
// contents, set its result and send events through it.
class NumberLookupTest : public ::testing::Test {
protected:
    smart_ptr<MemoryBook> book{new MemoryBook};
    smart_ptr<Cached> cached{new Cached(smart_ptr<FakeDevice>(new FakeDevice), book.StaticCast<ContactAdapter>())};
    // This registration is the path by which SendDataCreated, SendDataRemoved and SendDataUpdated
    // on book reach the cache.
    void SetUp() override { book->AddListener(cached.StaticCast<Data::IDataAsyncEvent<Contact>>()); }
    // Undoes the registration while the fixture still holds both objects; gtest calls TearDown
    // before the members are destroyed.
    void TearDown() override { book->RemoveListener(cached.StaticCast<Data::IDataAsyncEvent<Contact>>()); }
    TString<wchar_t> Find(const wchar_t* number) { return NameOf(cached->GetContactWithPhoneNumber(number)); }
    // Importing through the cache is what fills its number map; the list itself is thrown away. A
    // failed ASSERT leaves just this helper, and the calling test carries on.
    void Import() {
        std::vector<smart_ptr<Contact>> list;
        ASSERT_EQ(Data::DATA_ADAPTER_OK, cached->Import(list));
    }
};

// Blanks are dropped first and then the last six characters count, punctuation included. Ann's +44
// 20 7946 0018 and the typed 020 7946 0018 both give 460018. Bob's 01-23.45(67) gives 45(67),
// which 9 45(67) matches, while 3.45 67) gives .4567) and does not. Shorter numbers are compared
// whole, so 1555 does not find 555.
TEST_F(NumberLookupTest, KeysAreTheLastSixNonBlankCharacters) {
    book->contacts = {Person(L"Ann", {L"+44 20 7946 0018", L"555"}), Person(L"Bob", {L"01-23.45(67)"})};
    EXPECT_EQ(TString<wchar_t>(), Find(L"020 7946 0018"));  // never imported yet
    Import();
    struct Case {
        const wchar_t* number;
        const wchar_t* expected;
    } cases[] = {
        {L"020 7946 0018", L"Ann"}, {L"946001 8", L"Ann"}, {L"555", L"Ann"},   {L"5 5 5", L"Ann"},
        {L"1555", L""},             {L"5(67)", L""},         {L"9 45(67)", L"Bob"},  {L"3.45 67)", L""},
        {L"7946 0019", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(TString<wchar_t>(c.expected), Find(c.number)) << c.number;
}

TEST_F(NumberLookupTest, FollowsTheStoreEventsAndItsOwnChanges) {
    // Both numbers end in 600001 and so share one key. The contact that comes later in the import
    // is the one found.
    smart_ptr<Contact> first = Person(L"First", {L"600001"});
    smart_ptr<Contact> second = Person(L"Second", {L"+33 600001"});
    book->contacts = {first, second};
    Import();
    EXPECT_EQ(TString<wchar_t>(L"Second"), Find(L"600001"));

    // The store's own announcements.
    book->SendDataRemoved(first);
    // Removing First drops the shared key, so the number finds nobody although Second stays in the
    // cached list.
    EXPECT_EQ(TString<wchar_t>(), Find(L"600001"));
    smart_ptr<Contact> created = Person(L"New", {L"700002"});
    book->SendDataCreated(created);
    EXPECT_EQ(TString<wchar_t>(L"New"), Find(L"700002"));
    // The event carries a before and after pair, so the change is made on a contact created from
    // the old one. The key 700002 has to go and 800003 has to take its place.
    smart_ptr<Contact> renumbered = Contact::Create(*created);
    renumbered->GetTelephones()->GetList()[0]->SetValue(L"800003");
    book->SendDataUpdated(created, renumbered);
    EXPECT_EQ(TString<wchar_t>(), Find(L"700002"));
    EXPECT_EQ(TString<wchar_t>(L"New"), Find(L"800003"));

    // Changes made through the cache itself, which the store does not announce.
    smart_ptr<Contact> exported = Person(L"Exported", {L"900004"});
    ASSERT_EQ(Data::DATA_ADAPTER_OK, cached->Export({exported}));
    EXPECT_EQ(TString<wchar_t>(L"Exported"), Find(L"900004"));
    smart_ptr<Contact> changed = Contact::Create(*exported);
    changed->GetTelephones()->GetList()[0]->SetValue(L"900005");
    // Each pair is the old record followed by the new one, the same order as in SendDataUpdated.
    ASSERT_EQ(Data::DATA_ADAPTER_OK, cached->Update({{exported, changed}}));
    EXPECT_EQ(TString<wchar_t>(), Find(L"900004"));
    EXPECT_EQ(TString<wchar_t>(L"Exported"), Find(L"900005"));
    ASSERT_EQ(Data::DATA_ADAPTER_OK, cached->Clear({changed}));
    EXPECT_EQ(TString<wchar_t>(), Find(L"900005"));
    std::vector<smart_ptr<Contact>> list;
    ASSERT_EQ(Data::DATA_ADAPTER_OK, cached->Import(list));
    // Still one reading of the store, so this list came from the cache. The store's own vector
    // also has two entries, First and Second, which makes the counter the deciding check.
    EXPECT_EQ(1, book->imports);
    EXPECT_EQ(2u, list.size());  // Second and New
    ASSERT_EQ(Data::DATA_ADAPTER_OK, cached->Clear());
    EXPECT_EQ(TString<wchar_t>(), Find(L"800003"));

    // A failed change leaves the map alone.
    book->result = Data::DATA_ADAPTER_COMMUNICATION;
    EXPECT_EQ(Data::DATA_ADAPTER_COMMUNICATION, cached->Export({Person(L"Never", {L"111111"})}));
    EXPECT_EQ(TString<wchar_t>(), Find(L"111111"));
}

// After a partial clear the result does not tell which contacts are gone, so the cache must stop
// answering from what it holds. The next import goes to the store again, making two readings, and
// the new contents replace the old keys.
TEST_F(NumberLookupTest, PartialChangeRebuildsTheMapFromTheNextReading) {
    book->contacts = {Person(L"Old", {L"123456"})};
    Import();
    book->result = Data::DATA_ADAPTER_PARTIAL;
    std::vector<smart_ptr<Contact>> none;
    EXPECT_EQ(Data::DATA_ADAPTER_PARTIAL, cached->Clear(book->contacts));
    // Import returns the same result field, so it must be OK again before the helper asserts
    // success.
    book->result = Data::DATA_ADAPTER_OK;
    book->contacts = {Person(L"Fresh", {L"654321"})};
    Import();
    EXPECT_EQ(2, book->imports);
    EXPECT_EQ(TString<wchar_t>(), Find(L"123456"));
    EXPECT_EQ(TString<wchar_t>(L"Fresh"), Find(L"654321"));
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------

std::vector<std::string> Names(const std::vector<ContactAdapterHandle>& stores) {
    // One entry for each store, in the order given. A store without contacts adds an empty string,
    // so the size matches the number of stores.
    std::vector<std::string> names;
    for (const ContactAdapterHandle& store : stores) {
        std::vector<smart_ptr<Contact>> list;
        EXPECT_EQ(Data::DATA_ADAPTER_OK, store.Get()->Import(list));
        names.push_back(list.empty() ? "" : Toolkit::UTF8::ToUTF8(NameOf(list[0])));
    }
    return names;
}

TEST(AddressBookPlugins, OnlyPluginsWhoseEntryMakesAStoreAreKept) {
    const TString<wchar_t> dir = Wide(PHONEBOOK_TEST_PLUGINS_DIR);
    // The test plug-ins refuse to make a store for any other value.
    int argument = 0;
    TString<wchar_t> pattern = ContactAdapter::GetPimPattern(PIM_TYPE_0);
    ContactPimAdapterPluginLoader loader(pattern, argument, dir);
    std::vector<std::string> names = Names(loader.GetPlugins());
    // Sorting keeps the comparison independent of the order in which the loader found the
    // plug-ins.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::vector<std::string>({"AOutlookContactsAdapter", "BOutlookContactsAdapter"}), names);

    // A kind whose only plug-in lacks the entry, and kinds with no plug-in.
    TString<wchar_t> secondKind = ContactAdapter::GetPimPattern(PIM_TYPE_1);
    EXPECT_TRUE(ContactPimAdapterPluginLoader(secondKind, argument, dir).GetPlugins().empty());
    TString<wchar_t> other = ContactAdapter::GetPimPattern(PIM_TYPE_2);
    EXPECT_TRUE(ContactPimAdapterPluginLoader(other, argument, dir).GetPlugins().empty());
    // 3 lies outside the three kinds used above: it has no file pattern, and creating a store for
    // it gives an invalid handle.
    EXPECT_TRUE(ContactAdapter::GetPimPattern(static_cast<PimType>(3)).empty());
    EXPECT_FALSE(ContactAdapter::CreateInstance(static_cast<PimType>(3)).IsValid());

    // A store outlives the loader that made it: its library stays loaded.
    ContactAdapterHandle kept;
    {
        ContactPimAdapterPluginLoader again(pattern, argument, dir);
        // front() on an empty vector is undefined, so the test has to end here if nothing was
        // loaded.
        ASSERT_FALSE(again.GetPlugins().empty());
        kept = again.GetPlugins().front();
    }
    // The real check is the Import inside Names, which runs plug-in code after the loader is
    // destroyed. The size would be 1 for any single handle.
    EXPECT_EQ(1u, Names({kept}).size());
}

}  // namespace

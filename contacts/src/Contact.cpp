/*
 * Builds, copies, hashes and streams a contact and the parts it is made of. The field types pass a
 * fixed tag, a type and a value to DataField, and Name and Address add texts of their own. Contact
 * reaches its parts through smart pointers that its constructors fill, and the rest of the code
 * follows those pointers without testing them. Streaming goes from Contact to its six parts and
 * then to ten plain texts; reading relies on the order used in writing, and the first failure ends
 * the run.
 */
#include "phonebook/Contact.h"

#include "toolkit/UTF8.h"

namespace Contacts {

using Toolkit::smart_ptr;
using Toolkit::StreamFailed;

namespace {

const wchar_t c_nameTag[] = L"%NAME%";
const wchar_t c_addressTag[] = L"%ADDRESS%";
const wchar_t c_telephoneTag[] = L"%TEL%";
const wchar_t c_emailTag[] = L"%EMAIL";
const wchar_t c_urlTag[] = L"%URL%";

// The stream leaves its target alone for an empty text, so texts are read
// into fresh strings and then stored, empty or not.
bool ReadText(Toolkit::IStream& stream, TString<wchar_t>& target) {
    // The read goes into a local string first, so a failed read leaves the target as it was, while
    // an empty text in the stream does empty it.
    TString<wchar_t> text;
    if (StreamFailed(stream.Read(text))) return false;
    target.swap(text);
    return true;
}

// Gives a holder of its own to the caller and never a null one: a null source, or one whose
// GetBytes reports false, yields an empty holder. Photo's copy constructor relies on this, because
// Photo streams through m_bytes without a test.
smart_ptr<Toolkit::Bytes> CopyBytes(const smart_ptr<Toolkit::Bytes>& from) {
    smart_ptr<Toolkit::Bytes> copy(new Toolkit::Bytes);
    unsigned char* data = nullptr;
    unsigned int size = 0;
    if (from.IsValid() && from->GetBytes(&data, &size)) {
        copy->SetBytes(data, size);
        // GetBytes hands over an array that the caller has to free; this happens only on its
        // success branch, where data has been set.
        delete[] data;
    }
    return copy;
}

}  // namespace

// ---------------------------------------------------------------------------

Name::Name() : DataField(c_nameTag, 0, L"") {}

// The DataField base starts afresh with type 0 and an empty value, so only the six name texts are
// taken from the other name.
Name::Name(const Name& other)
    : DataField(c_nameTag, 0, L""),
      m_first(other.m_first),
      m_alt(other.m_alt),
      m_prefix(other.m_prefix),
      m_suffix(other.m_suffix),
      m_nick(other.m_nick),
      m_full(other.m_full) {}

Name& Name::operator=(const Name& other) {
    m_first = other.m_first;
    m_alt = other.m_alt;
    m_prefix = other.m_prefix;
    m_suffix = other.m_suffix;
    m_nick = other.m_nick;
    m_full = other.m_full;
    return *this;
}

Name::~Name() = default;

smart_ptr<Name> Name::Create() { return smart_ptr<Name>(new Name); }
smart_ptr<Name> Name::Create(const Name& other) { return smart_ptr<Name>(new Name(other)); }

// The char text is taken as UTF-8. A name set here takes precedence in GetFullName over the one
// composed from the nick and first names.
void Name::SetFullName(const TString<char>& name) { m_full = Toolkit::UTF8::ToUNICODE(name); }

// A stored full name is returned unchanged. Otherwise the name is composed as nick, blank, first:
// nick "Al" and first "Ray" give "Al Ray", and an empty nick gives just "Ray". The alt name,
// prefix and suffix play no part.
void Name::GetFullName(TString<wchar_t>& name) const {
    if (!m_full.empty()) {
        name = m_full;
        return;
    }
    name = m_nick;
    if (!m_nick.empty()) name += L' ';
    name += m_first;
}

// The sixth text written is the result of GetFullName, not m_full. A contact with nick "Al", first
// "Ray" and no full name is therefore read back with m_full set to "Al Ray", and from then on a
// change of nick or first name no longer alters its full name.
uint32_t Name::Serialize(Toolkit::IStream& stream) const {
    if (StreamFailed(DataField::Serialize(stream))) return CONTACT_PART_FAILED;
    TString<wchar_t> full;
    GetFullName(full);
    // Deserialize lists the six texts in this same order; a change to one list needs the same
    // change in the other, and makes streams written earlier unreadable as names.
    const TString<wchar_t>* texts[] = {&m_first, &m_alt, &m_prefix, &m_suffix, &m_nick, &full};
    for (const TString<wchar_t>* text : texts)
        if (StreamFailed(stream.Write(*text))) return CONTACT_WRITE_FAILED;
    return CONTACT_STREAM_OK;
}

// The texts are filled one by one, so after a failure those already read hold new values and the
// others their old ones.
uint32_t Name::Deserialize(Toolkit::IStream& stream) {
    if (StreamFailed(DataField::Deserialize(stream))) return CONTACT_PART_FAILED;
    for (TString<wchar_t>* text : {&m_first, &m_alt, &m_prefix, &m_suffix, &m_nick, &m_full})
        if (!ReadText(stream, *text)) return CONTACT_READ_FAILED;
    return CONTACT_STREAM_OK;
}

// ---------------------------------------------------------------------------

Address::Address() : DataField(c_addressTag, 0, L"") {}
Address::Address(DataFieldType type) : DataField(c_addressTag, type, L"") {}

// Unlike a Name copy, this one carries over the type and the value of the base along with the
// seven parts.
Address::Address(const Address& other) : DataField(c_addressTag, other.GetType(), other.GetValue()) {
    for (unsigned i = 0; i < 7; ++i) m_parts[i] = other.m_parts[i];
}

Address& Address::operator=(const Address& other) {
    SetType(other.GetType());
    SetValue(other.GetValue());
    for (unsigned i = 0; i < 7; ++i) m_parts[i] = other.m_parts[i];
    return *this;
}

Address::~Address() = default;

smart_ptr<Address> Address::Create() { return smart_ptr<Address>(new Address); }
smart_ptr<Address> Address::Create(DataFieldType type) { return smart_ptr<Address>(new Address(type)); }
smart_ptr<Address> Address::Create(const Address& other) { return smart_ptr<Address>(new Address(other)); }

// The base goes first, then the parts in index order. Their position is what tells them apart on
// reading, so an index must keep its meaning.
uint32_t Address::Serialize(Toolkit::IStream& stream) const {
    if (StreamFailed(DataField::Serialize(stream))) return CONTACT_PART_FAILED;
    for (const TString<wchar_t>& part : m_parts)
        if (StreamFailed(stream.Write(part))) return CONTACT_WRITE_FAILED;
    return CONTACT_STREAM_OK;
}

uint32_t Address::Deserialize(Toolkit::IStream& stream) {
    if (StreamFailed(DataField::Deserialize(stream))) return CONTACT_PART_FAILED;
    for (TString<wchar_t>& part : m_parts)
        if (!ReadText(stream, part)) return CONTACT_READ_FAILED;
    return CONTACT_STREAM_OK;
}

// ---------------------------------------------------------------------------

Telephone::Telephone() : DataField(c_telephoneTag, 0, L"") {}
// The number becomes the value just as it was typed, separators included; CheckDialString is what
// reduces it to the stored form.
Telephone::Telephone(DataFieldType type, const TString<wchar_t>& number) : DataField(c_telephoneTag, type, number) {}
// Type and value are all there is to copy, since the tag is the same for every telephone.
Telephone::Telephone(const Telephone& other) : DataField(c_telephoneTag, other.GetType(), other.GetValue()) {}
Telephone& Telephone::operator=(const Telephone& other) {
    SetType(other.GetType());
    SetValue(other.GetValue());
    return *this;
}

smart_ptr<Telephone> Telephone::Create() { return smart_ptr<Telephone>(new Telephone); }
smart_ptr<Telephone> Telephone::Create(DataFieldType type, const TString<wchar_t>& number) {
    return smart_ptr<Telephone>(new Telephone(type, number));
}
// The char overloads take UTF-8 and convert it, so the value is held as wide text whichever
// overload is used.
smart_ptr<Telephone> Telephone::Create(DataFieldType type, const TString<char>& number) {
    return smart_ptr<Telephone>(new Telephone(type, Toolkit::UTF8::ToUNICODE(number)));
}
// Without a type given, the number gets type 0, the same as a default-made telephone.
smart_ptr<Telephone> Telephone::Create(const TString<wchar_t>& number) {
    return smart_ptr<Telephone>(new Telephone(0, number));
}
smart_ptr<Telephone> Telephone::Create(const TString<char>& number) {
    return smart_ptr<Telephone>(new Telephone(0, Toolkit::UTF8::ToUNICODE(number)));
}
smart_ptr<Telephone> Telephone::Create(const Telephone& other) { return smart_ptr<Telephone>(new Telephone(other)); }

// EMail and URL follow the Telephone pattern: a fixed tag, the address as the value, type 0 when
// none is given, and copies made of type and value alone.
EMail::EMail() : DataField(c_emailTag, 0, L"") {}
EMail::EMail(DataFieldType type, const TString<wchar_t>& address) : DataField(c_emailTag, type, address) {}
EMail::EMail(const EMail& other) : DataField(c_emailTag, other.GetType(), other.GetValue()) {}
EMail& EMail::operator=(const EMail& other) {
    SetType(other.GetType());
    SetValue(other.GetValue());
    return *this;
}

smart_ptr<EMail> EMail::Create() { return smart_ptr<EMail>(new EMail); }
smart_ptr<EMail> EMail::Create(DataFieldType type, const TString<wchar_t>& address) {
    return smart_ptr<EMail>(new EMail(type, address));
}
smart_ptr<EMail> EMail::Create(const TString<wchar_t>& address) { return smart_ptr<EMail>(new EMail(0, address)); }
smart_ptr<EMail> EMail::Create(const EMail& other) { return smart_ptr<EMail>(new EMail(other)); }

URL::URL() : DataField(c_urlTag, 0, L"") {}
URL::URL(DataFieldType type, const TString<wchar_t>& address) : DataField(c_urlTag, type, address) {}
URL::URL(const URL& other) : DataField(c_urlTag, other.GetType(), other.GetValue()) {}
URL& URL::operator=(const URL& other) {
    SetType(other.GetType());
    SetValue(other.GetValue());
    return *this;
}

smart_ptr<URL> URL::Create() { return smart_ptr<URL>(new URL); }
smart_ptr<URL> URL::Create(DataFieldType type, const TString<wchar_t>& address) {
    return smart_ptr<URL>(new URL(type, address));
}
smart_ptr<URL> URL::Create(const TString<wchar_t>& address) { return smart_ptr<URL>(new URL(0, address)); }
smart_ptr<URL> URL::Create(const URL& other) { return smart_ptr<URL>(new URL(other)); }

// ---------------------------------------------------------------------------

Photo::Photo() : m_bytes(new Toolkit::Bytes) {}
// A null holder is replaced by an empty one, which keeps m_bytes valid for Serialize and
// Deserialize. A valid holder is kept as it is, not duplicated the way the copy constructor does
// it.
Photo::Photo(smart_ptr<Toolkit::Bytes> bytes, Type type)
    : m_bytes(bytes.IsValid() ? bytes : smart_ptr<Toolkit::Bytes>(new Toolkit::Bytes)), m_type(type) {}
Photo::Photo(const Photo& other) : Toolkit::ISerialize(), m_bytes(CopyBytes(other.m_bytes)), m_type(other.m_type) {}

Photo& Photo::operator=(const Photo& other) {
    if (this == &other) return *this;
    m_type = other.m_type;
    unsigned char* data = nullptr;
    unsigned int size = 0;
    if (other.m_bytes.IsValid() && other.m_bytes->GetBytes(&data, &size)) {
        // The bytes go into the holder this photo already has.
        m_bytes->SetBytes(data, size);
        delete[] data;
    } else {
        // A source with nothing to give leads to a new empty holder, so the old picture does not
        // remain and m_bytes stays valid.
        m_bytes = new Toolkit::Bytes;
    }
    return *this;
}

Photo::~Photo() = default;

smart_ptr<Photo> Photo::Create() { return smart_ptr<Photo>(new Photo); }
smart_ptr<Photo> Photo::Create(smart_ptr<Toolkit::Bytes> bytes, Type type) {
    return smart_ptr<Photo>(new Photo(bytes, type));
}
smart_ptr<Photo> Photo::Create(const Photo& other) { return smart_ptr<Photo>(new Photo(other)); }

// The type is written as an unsigned int ahead of the bytes. The result of the bytes is passed on
// as it is, so test it with StreamFailed rather than against one CONTACT_ code.
uint32_t Photo::Serialize(Toolkit::IStream& stream) const {
    if (StreamFailed(stream.Write(static_cast<unsigned int>(m_type)))) return CONTACT_WRITE_FAILED;
    return m_bytes->Serialize(stream);
}

uint32_t Photo::Deserialize(Toolkit::IStream& stream) {
    unsigned int type = 0;
    if (StreamFailed(stream.Read(type))) return CONTACT_READ_FAILED;
    // The type is stored before the bytes are read, so it has already changed if reading them
    // fails.
    m_type = static_cast<Type>(type);
    return m_bytes->Deserialize(stream);
}

// ---------------------------------------------------------------------------

Contact::Contact()
    : m_name(new Name),
      m_addresses(new Addresses),
      m_telephones(new Telephones),
      m_emails(new EMails),
      m_urls(new URLs),
      m_photo(new Photo) {}

// Name, lists and photo are created anew, so replacing or adding a part in one contact does not
// touch the other. All six parts of the source are dereferenced and must be set, as the default
// constructor leaves them. The id and the hidden properties are copied too, although neither is
// streamed.
Contact::Contact(const Contact& other)
    : Toolkit::ISerialize(),
      m_id(other.m_id),
      m_name(Name::Create(*other.m_name)),
      m_addresses(new Addresses(*other.m_addresses)),
      m_telephones(new Telephones(*other.m_telephones)),
      m_emails(new EMails(*other.m_emails)),
      m_urls(new URLs(*other.m_urls)),
      m_photo(Photo::Create(*other.m_photo)),
      m_hidden(other.m_hidden) {
    for (unsigned i = 0; i < 2; ++i) m_reserved[i] = other.m_reserved[i];
    for (unsigned i = 0; i < c_textCount; ++i) m_texts[i] = other.m_texts[i];
}

Contact& Contact::operator=(const Contact& other) {
    if (this == &other) return *this;
    // The whole copy is made before any member changes, so an exception while copying leaves this
    // contact as it was. Its parts are then taken over by pointer, and whoever still holds one of
    // the old parts keeps it unchanged.
    Contact copy(other);
    m_id = copy.m_id;
    for (unsigned i = 0; i < 2; ++i) m_reserved[i] = copy.m_reserved[i];
    m_name = copy.m_name;
    m_addresses = copy.m_addresses;
    m_telephones = copy.m_telephones;
    m_emails = copy.m_emails;
    m_urls = copy.m_urls;
    for (unsigned i = 0; i < c_textCount; ++i) m_texts[i] = copy.m_texts[i];
    m_photo = copy.m_photo;
    m_hidden = copy.m_hidden;
    return *this;
}

Contact::~Contact() = default;

smart_ptr<Contact> Contact::Create() { return smart_ptr<Contact>(new Contact); }
smart_ptr<Contact> Contact::Create(const Contact& other) { return smart_ptr<Contact>(new Contact(other)); }

bool Contact::SetNotes(const TString<wchar_t>& notes) {
    // Notes have the fixed slot 2 and the group slot 8 in m_texts. Both lie below ten, so
    // Serialize writes them; moving a slot would change what existing streams mean.
    m_texts[2] = notes;
    return true;
}

bool Contact::SetGroup(const TString<wchar_t>& group) {
    m_texts[8] = group;
    return true;
}

// A key already present gets the new value. Hidden properties follow a contact when it is copied
// but are left out of Serialize, so they are lost on the way through a stream.
bool Contact::AddHiddenProp(const TString<wchar_t>& key, const TString<wchar_t>& value) {
    m_hidden[key] = value;
    return true;
}

// Covers the name texts and the telephone values, not the id, addresses, mails, pictures or notes.
// XOR makes the order of the telephones irrelevant, and equal texts cancel out: the same number
// twice gives h ^ n ^ n = h. Different contacts can thus share a hash, so an equal hash is only a
// hint that two contacts match.
uint32_t Contact::GetHashCode() const {
    TString<wchar_t> full;
    m_name->GetFullName(full);
    uint32_t hash = m_name->GetFirstName().GetHashCode() ^ m_name->GetAltName().GetHashCode() ^
                    m_name->GetNickName().GetHashCode() ^ m_name->GetPrefix().GetHashCode() ^
                    m_name->GetSuffix().GetHashCode() ^ full.GetHashCode();
    for (const auto& telephone : m_telephones->GetList())
        if (telephone.IsValid()) hash ^= telephone->GetValue().GetHashCode();
    return hash;
}

// Whatever code a part returns, the caller sees CONTACT_PART_FAILED. The id, the reserved values
// and the hidden properties are not written.
uint32_t Contact::Serialize(Toolkit::IStream& stream) const {
    const Toolkit::ISerialize* parts[] = {m_name.Get(), m_addresses.Get(), m_telephones.Get(), m_emails.Get(),
                                          m_urls.Get(), m_photo.Get()};
    for (const Toolkit::ISerialize* part : parts)
        if (StreamFailed(part->Serialize(stream))) return CONTACT_PART_FAILED;
    // The count of ten belongs to the stream format. Where contacts follow one another, as in
    // FSContactAdapter's file, a reader taking nine or eleven texts would start the next contact
    // at the wrong place.
    for (unsigned i = 0; i < 10; ++i)
        if (StreamFailed(stream.Write(m_texts[i]))) return CONTACT_WRITE_FAILED;
    return CONTACT_STREAM_OK;
}

// Reads into the parts the contact already has, so anyone holding one of them sees it change.
// After a failure the contact is a mixture of old and new data. The id stays what it was before.
uint32_t Contact::Deserialize(Toolkit::IStream& stream) {
    Toolkit::ISerialize* parts[] = {m_name.Get(), m_addresses.Get(), m_telephones.Get(), m_emails.Get(),
                                    m_urls.Get(), m_photo.Get()};
    for (Toolkit::ISerialize* part : parts)
        if (StreamFailed(part->Deserialize(stream))) return CONTACT_PART_FAILED;
    for (unsigned i = 0; i < 10; ++i)
        if (!ReadText(stream, m_texts[i])) return CONTACT_READ_FAILED;
    return CONTACT_STREAM_OK;
}

}  // namespace Contacts

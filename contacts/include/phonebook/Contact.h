/*
 * Models a contact as an object holding handles to its parts (name, field lists, photo) beside
 * plain texts and a map of hidden properties. The getters for the parts return handles, so callers
 * edit a part in place and the contact sees the change. Contact and its parts can write themselves
 * to a stream and read themselves back, reporting a numeric result. Telephone, EMail and URL are
 * thin types over the common data field, whereas Name and Address add texts and streaming of their
 * own.
 */
#pragma once

#include <cstdint>
#include <map>

#include "recbase/DataField.h"
#include "toolkit/Bytes.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/Stream.h"
#include "toolkit/TString.h"

namespace Contacts {

// Result codes of the contact streaming; the failure bit is 0x10000000.
enum ContactStreamResult : uint32_t {
    CONTACT_STREAM_OK = 0x00000000u,
    // The failure bit alone; the two codes below add a low number to it. Testing the bit catches
    // all three failures, comparing with one code does not.
    CONTACT_PART_FAILED = 0x10000000u,
    CONTACT_WRITE_FAILED = 0x10000002u,
    CONTACT_READ_FAILED = 0x10000003u,
};

// A structured name. Streamed as the field header and six texts, the last
// being the computed full name.
class Name : public Data::DataField {
public:
    Name();
    Name(const Name& other);
    Name& operator=(const Name& other);
    ~Name() override;

    static Toolkit::smart_ptr<Name> Create();
    static Toolkit::smart_ptr<Name> Create(const Name& other);

    // These getters return references into the object, so a caller that outlives the Name or
    // assigns to it must take a copy first.
    const TString<wchar_t>& GetFirstName() const { return m_first; }
    const TString<wchar_t>& GetAltName() const { return m_alt; }
    const TString<wchar_t>& GetPrefix() const { return m_prefix; }
    const TString<wchar_t>& GetSuffix() const { return m_suffix; }
    const TString<wchar_t>& GetNickName() const { return m_nick; }
    // The only text of a name with a setter here. It leaves the other five as they are, and
    // GetFullName prefers it over joining them.
    void SetFullName(const TString<wchar_t>& name) { m_full = name; }
    // UTF-8 text.
    void SetFullName(const TString<char>& name);
    // The stored full name, or the nick name and the first name joined by a blank.
    void GetFullName(TString<wchar_t>& name) const;

    uint32_t Serialize(Toolkit::IStream& stream) const override;
    uint32_t Deserialize(Toolkit::IStream& stream) override;

private:
    TString<wchar_t> m_first, m_alt, m_prefix, m_suffix, m_nick, m_full;
};

// A postal address of seven texts, in the order of the components of a vCard ADR property.
class Address : public Data::DataField {
public:
    Address();
    explicit Address(DataFieldType type);
    Address(const Address& other);
    Address& operator=(const Address& other);
    ~Address() override;

    static Toolkit::smart_ptr<Address> Create();
    static Toolkit::smart_ptr<Address> Create(DataFieldType type);
    static Toolkit::smart_ptr<Address> Create(const Address& other);

    // Overridden because the seven texts belong to this class and the base field knows nothing of
    // them.
    uint32_t Serialize(Toolkit::IStream& stream) const override;
    uint32_t Deserialize(Toolkit::IStream& stream) override;

    // The accessors are virtual, so a derived address can supply or store a part differently; code
    // that is handed an Address should go through them.
    virtual const TString<wchar_t>& GetPOBox() const { return m_parts[0]; }
    virtual void SetPOBox(const TString<wchar_t>& v) { m_parts[0] = v; }
    virtual const TString<wchar_t>& GetExtended() const { return m_parts[1]; }
    virtual void SetExtended(const TString<wchar_t>& v) { m_parts[1] = v; }
    virtual const TString<wchar_t>& GetStreet() const { return m_parts[2]; }
    virtual void SetStreet(const TString<wchar_t>& v) { m_parts[2] = v; }
    virtual const TString<wchar_t>& GetLocality() const { return m_parts[3]; }
    virtual void SetLocality(const TString<wchar_t>& v) { m_parts[3] = v; }
    virtual const TString<wchar_t>& GetRegion() const { return m_parts[4]; }
    virtual void SetRegion(const TString<wchar_t>& v) { m_parts[4] = v; }
    virtual const TString<wchar_t>& GetPostal() const { return m_parts[5]; }
    virtual void SetPostal(const TString<wchar_t>& v) { m_parts[5] = v; }
    virtual const TString<wchar_t>& GetCountry() const { return m_parts[6]; }
    virtual void SetCountry(const TString<wchar_t>& v) { m_parts[6] = v; }

private:
    // The accessors use fixed indexes, from 0 for the PO box to 6 for the country. Size and order
    // must change together with them.
    TString<wchar_t> m_parts[7];
};

// Type 0 is an entry's main number, 128 its second number.
class Telephone : public Data::DataField {
public:
    // This is a field's type. The capability table numbers the same kind 8
    // (CAPSTYPE_SECOND_NUMBER), so the two values must not be mixed.
    static constexpr DataFieldType c_secondNumber = 128;

    Telephone();
    Telephone(DataFieldType type, const TString<wchar_t>& number);
    Telephone(const Telephone& other);
    Telephone& operator=(const Telephone& other);

    static Toolkit::smart_ptr<Telephone> Create();
    static Toolkit::smart_ptr<Telephone> Create(DataFieldType type, const TString<wchar_t>& number);
    // UTF-8 number.
    static Toolkit::smart_ptr<Telephone> Create(DataFieldType type, const TString<char>& number);
    static Toolkit::smart_ptr<Telephone> Create(const TString<wchar_t>& number);
    static Toolkit::smart_ptr<Telephone> Create(const TString<char>& number);
    static Toolkit::smart_ptr<Telephone> Create(const Telephone& other);
};

// Adds no members and no streaming, so the type and the address live in the base field and are
// streamed by it. URL is built the same way.
class EMail : public Data::DataField {
public:
    EMail();
    EMail(DataFieldType type, const TString<wchar_t>& address);
    EMail(const EMail& other);
    EMail& operator=(const EMail& other);

    static Toolkit::smart_ptr<EMail> Create();
    static Toolkit::smart_ptr<EMail> Create(DataFieldType type, const TString<wchar_t>& address);
    static Toolkit::smart_ptr<EMail> Create(const TString<wchar_t>& address);
    static Toolkit::smart_ptr<EMail> Create(const EMail& other);
};

class URL : public Data::DataField {
public:
    URL();
    URL(DataFieldType type, const TString<wchar_t>& address);
    URL(const URL& other);
    URL& operator=(const URL& other);

    static Toolkit::smart_ptr<URL> Create();
    static Toolkit::smart_ptr<URL> Create(DataFieldType type, const TString<wchar_t>& address);
    static Toolkit::smart_ptr<URL> Create(const TString<wchar_t>& address);
    static Toolkit::smart_ptr<URL> Create(const URL& other);
};

// Classes of their own instead of aliases, which keeps the four lists distinct types with names
// that can be declared ahead.
class Addresses : public Data::DataFields<Address> {};
class Telephones : public Data::DataFields<Telephone> {};
class EMails : public Data::DataFields<EMail> {};
class URLs : public Data::DataFields<URL> {};

// Picture bytes with their type. The bytes sit behind a handle, so whether two photos share a
// block depends on how the second was made.
class Photo : public Toolkit::ISerialize {
public:
    // Only the unknown type has a name, but the fixed uint32_t base lets the enum hold any other
    // 32-bit value as well.
    enum Type : uint32_t { TYPE_UNKNOWN = 0 };

    Photo();
    Photo(Toolkit::smart_ptr<Toolkit::Bytes> bytes, Type type);
    Photo(const Photo& other);
    Photo& operator=(const Photo& other);
    ~Photo() override;

    static Toolkit::smart_ptr<Photo> Create();
    // Shares the given bytes.
    static Toolkit::smart_ptr<Photo> Create(Toolkit::smart_ptr<Toolkit::Bytes> bytes, Type type);
    // Copies the bytes into a block of its own.
    static Toolkit::smart_ptr<Photo> Create(const Photo& other);

    // Hands out the block itself and not a copy: writing through it changes this photo and any
    // other that shares the block.
    Toolkit::smart_ptr<Toolkit::Bytes> GetBytes() const { return m_bytes; }
    Type GetType() const { return m_type; }
    // The handle is tested before the size is read, so a photo without a block answers false. An
    // empty block counts as no photo too.
    bool HasPhoto() const { return m_bytes.IsValid() && m_bytes->GetSize() > 0; }

    uint32_t Serialize(Toolkit::IStream& stream) const override;
    uint32_t Deserialize(Toolkit::IStream& stream) override;

private:
    Toolkit::smart_ptr<Toolkit::Bytes> m_bytes;
    Type m_type = TYPE_UNKNOWN;
};

// A contact of any contact store. Copies are deep; two contacts are equal
// only when they are the same object.
class Contact : public Toolkit::ISerialize {
public:
    // Number of slots in m_texts. The accessors below use slots 2 and 8, so it cannot drop under
    // 9.
    static constexpr unsigned int c_textCount = 11;

    Contact();
    Contact(const Contact& other);
    Contact& operator=(const Contact& other);
    ~Contact() override;

    static Toolkit::smart_ptr<Contact> Create();
    static Toolkit::smart_ptr<Contact> Create(const Contact& other);

    const TString<wchar_t>& GetId() const { return m_id; }
    void SetId(const TString<wchar_t>& id) { m_id = id; }

    // The parts have no setters: to change one, work on the object behind the handle. The change
    // is seen by every holder of that handle.
    Toolkit::smart_ptr<Name> GetName() const { return m_name; }
    Toolkit::smart_ptr<Addresses> GetAddresses() const { return m_addresses; }
    Toolkit::smart_ptr<Telephones> GetTelephones() const { return m_telephones; }
    Toolkit::smart_ptr<EMails> GetEMails() const { return m_emails; }
    Toolkit::smart_ptr<URLs> GetURLs() const { return m_urls; }
    Toolkit::smart_ptr<Photo> GetPhoto() const { return m_photo; }

    const TString<wchar_t>& GetNotes() const { return m_texts[2]; }
    const TString<wchar_t>& GetGroup() const { return m_texts[8]; }
    bool SetNotes(const TString<wchar_t>& notes);
    bool SetGroup(const TString<wchar_t>& group);

    bool AddHiddenProp(const TString<wchar_t>& key, const TString<wchar_t>& value);
    // A reference to the live map, so later additions show up in it.
    const std::map<TString<wchar_t>, TString<wchar_t>>& GetHiddenProps() const { return m_hidden; }

    uint32_t GetHashCode() const;
    // Compares the handles, not the names' texts. A copied contact has a Name of its own, so it
    // differs from its source even when every text matches; two contacts sharing one Name object
    // would count as equal.
    bool operator==(const Contact& other) const { return m_name == other.m_name; }
    bool operator!=(const Contact& other) const { return !(*this == other); }

    uint32_t Serialize(Toolkit::IStream& stream) const override;
    // Lists append what they read: read into a new contact.
    uint32_t Deserialize(Toolkit::IStream& stream) override;

private:
    TString<wchar_t> m_id;
    TString<wchar_t> m_reserved[2];
    // A memberwise copy would leave two contacts sharing these parts, which is why the copy
    // constructor and the assignment are declared by hand.
    Toolkit::smart_ptr<Name> m_name;
    Toolkit::smart_ptr<Addresses> m_addresses;
    Toolkit::smart_ptr<Telephones> m_telephones;
    Toolkit::smart_ptr<EMails> m_emails;
    Toolkit::smart_ptr<URLs> m_urls;
    // Addressed by slot number: 2 holds the notes and 8 the group.
    TString<wchar_t> m_texts[c_textCount];
    Toolkit::smart_ptr<Photo> m_photo;
    // Holds one value for each key and iterates in key order.
    std::map<TString<wchar_t>, TString<wchar_t>> m_hidden;
};

using ContactHandle = Toolkit::smart_ptr<Contact>;

}  // namespace Contacts

#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/SmartPtr.h"
#include "toolkit/Stream.h"
#include "toolkit/TString.h"

namespace Data {

// Results of the field and list streaming; the failure bit is 0x10000000.
enum DataFieldResult : uint32_t {
    FIELD_OK = 0x00000000u,
    FIELD_LIST_FAILED = 0x10000000u,
    FIELD_WRITE_FAILED = 0x10000002u,
    FIELD_READ_FAILED = 0x10000003u,
};

// A named, typed text of a record. Streamed as: name (text), type (32-bit),
// value (text).
class DataField : public Toolkit::ISerialize {
public:
    using DataFieldType = uint32_t;

    DataField(const TString<wchar_t>& name, DataFieldType type, const TString<wchar_t>& value);
    explicit DataField(const TString<wchar_t>& name);
    ~DataField() override;

    DataFieldType GetType() const { return m_type; }
    void SetType(DataFieldType type) { m_type = type; }
    const TString<wchar_t>& GetValue() const { return m_value; }
    void SetValue(const TString<wchar_t>& value) { m_value = value; }

    uint32_t Serialize(Toolkit::IStream& stream) const override;
    // A text stored empty reads back empty, whatever the field held before.
    uint32_t Deserialize(Toolkit::IStream& stream) override;

private:
    TString<wchar_t> m_name;
    DataFieldType m_type = 0;
    TString<wchar_t> m_value;
};

// An ordered list of shared fields of one kind. T derives from DataField and
// offers static Create() and Create(const T&) returning Toolkit::smart_ptr<T>.
// Streamed as a 32-bit count followed by each element.
template <class T>
class DataFields : public Toolkit::ISerialize {
public:
    using Handle = Toolkit::smart_ptr<T>;
    using List = std::vector<Handle>;

    DataFields() = default;
    DataFields(const DataFields& other) : Toolkit::ISerialize() { m_list = Copy(other.m_list); }
    DataFields& operator=(const DataFields& other) {
        if (this != &other) m_list = Copy(other.m_list);
        return *this;
    }
    ~DataFields() override = default;

    uint32_t Serialize(Toolkit::IStream& stream) const override {
        if (Toolkit::StreamFailed(stream.Write(static_cast<unsigned int>(m_list.size())))) return FIELD_WRITE_FAILED;
        for (const Handle& element : m_list) {
            if (!element.IsValid() || Toolkit::StreamFailed(element->Serialize(stream))) return FIELD_LIST_FAILED;
        }
        return FIELD_OK;
    }

    // Elements read are appended. The count is not trusted: nothing is
    // reserved for it, and the first element that cannot be read ends the
    // loop, so a count larger than the stream holds stops where the data does.
    uint32_t Deserialize(Toolkit::IStream& stream) override {
        unsigned int count = 0;
        if (Toolkit::StreamFailed(stream.Read(count))) return FIELD_READ_FAILED;
        for (unsigned int i = 0; i < count; ++i) {
            Handle element = T::Create();
            if (!element.IsValid() || Toolkit::StreamFailed(element->Deserialize(stream))) return FIELD_LIST_FAILED;
            m_list.push_back(element);
        }
        return FIELD_OK;
    }

    virtual List& GetList() { return m_list; }
    virtual const List& GetList() const { return m_list; }

    // An empty handle is refused: the list could not write it.
    virtual bool Add(const Handle& element) {
        if (!element.IsValid()) return false;
        m_list.push_back(element);
        return true;
    }

    // Removes the first entry holding the same object; contents are not compared.
    virtual bool Remove(const Handle& element) {
        for (auto it = m_list.begin(); it != m_list.end(); ++it) {
            if (*it == element) {
                m_list.erase(it);
                return true;
            }
        }
        return false;
    }

private:
    static List Copy(const List& from) {
        List copy;
        for (const Handle& element : from) {
            if (element.IsValid()) copy.push_back(T::Create(*element));
        }
        return copy;
    }

    List m_list;
};

}  // namespace Data

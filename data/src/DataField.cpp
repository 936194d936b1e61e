#include "recbase/DataField.h"

namespace Data {

DataField::DataField(const TString<wchar_t>& name, DataFieldType type, const TString<wchar_t>& value)
    : m_name(name), m_type(type), m_value(value) {}

DataField::DataField(const TString<wchar_t>& name) : m_name(name) {}

DataField::~DataField() = default;

uint32_t DataField::Serialize(Toolkit::IStream& stream) const {
    // An empty text answers 0x01000000, which counts as written.
    if (Toolkit::StreamFailed(stream.Write(m_name))) return FIELD_WRITE_FAILED;
    if (Toolkit::StreamFailed(stream.Write(static_cast<unsigned int>(m_type)))) return FIELD_WRITE_FAILED;
    if (Toolkit::StreamFailed(stream.Write(m_value))) return FIELD_WRITE_FAILED;
    return FIELD_OK;
}

uint32_t DataField::Deserialize(Toolkit::IStream& stream) {
    // The stream leaves its target alone for an empty text: read into fresh
    // texts so that an empty name or value replaces the old one.
    TString<wchar_t> name;
    if (Toolkit::StreamFailed(stream.Read(name))) return FIELD_READ_FAILED;
    m_name.swap(name);
    unsigned int type = 0;
    if (Toolkit::StreamFailed(stream.Read(type))) return FIELD_READ_FAILED;
    m_type = type;
    TString<wchar_t> value;
    if (Toolkit::StreamFailed(stream.Read(value))) return FIELD_READ_FAILED;
    m_value.swap(value);
    return FIELD_OK;
}

}  // namespace Data

#pragma once

#include "phonebook/ContactAdapter.h"
#include "toolkit/Stream.h"

namespace Contacts {

// A contact store kept in one file: a 32-bit count followed by that many
// contacts in their stream form. Export replaces the file; import reads it
// all. Deleting, updating and counting are not supported.
class FSContactAdapter : public ContactAdapter, public Toolkit::ISerialize {
public:
    explicit FSContactAdapter(const TString<wchar_t>& path);
    ~FSContactAdapter() override;

    const TString<wchar_t>& GetPath() const { return m_path; }

    // The header: the count.
    uint32_t Serialize(Toolkit::IStream& stream) const override;
    uint32_t Deserialize(Toolkit::IStream& stream) override;

protected:
    Data::DataAdapterError DoImport(Records& records) override;
    Data::DataAdapterError DoExport(const Records& records) override;
    Data::DataAdapterError DoClear() override;
    Data::DataAdapterError DoClear(const Records& records) override;
    Data::DataAdapterError DoUpdate(const UpdateList& pairs) override;
    Data::DataAdapterError DoGetDataCount(unsigned long long& count, unsigned long long& capacity) override;
    Data::DataAdapterError InitializeAdapter() override;

private:
    TString<wchar_t> m_path;
    unsigned int m_count = 0;
};

}  // namespace Contacts

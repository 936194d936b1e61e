#pragma once

#include <memory>

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

class wxSingleInstanceChecker;

namespace Toolkit {

// Tells whether another process of the same application unique name runs.
// The lock is a file of that name in the user's home directory, taken when the
// object is made and given back when it is destroyed.
class SingleApplicationInstance {
public:
    static void CreateInstance();
    static void ReleaseInstance();
    // An empty handle before CreateInstance and after ReleaseInstance.
    static smart_ptr<SingleApplicationInstance> GetInstance();

    // The lock named by the application unique name (PathManager).
    SingleApplicationInstance();
    // The lock `name` in `directory` (the home directory when empty).
    explicit SingleApplicationInstance(const TString<wchar_t>& name, const TString<wchar_t>& directory = TString<wchar_t>());
    ~SingleApplicationInstance();
    SingleApplicationInstance(const SingleApplicationInstance&) = delete;
    SingleApplicationInstance& operator=(const SingleApplicationInstance&) = delete;

    // The answer found when the lock was last tried; it does not change by itself.
    bool IsAlreadyRunning() const;
    // Tries the lock again when another process held it: a restarted program
    // takes it over once its predecessor has gone. True when this process
    // holds the lock afterwards.
    bool TryAcquire();

    const TString<wchar_t>& GetName() const { return m_name; }

private:
    void Take();
    void Give();

    TString<wchar_t> m_name;
    TString<wchar_t> m_directory;
    std::unique_ptr<wxSingleInstanceChecker> m_checker;
    bool m_anotherRunning = false;

    static smart_ptr<SingleApplicationInstance>* s_pInstance;
};

}  // namespace Toolkit

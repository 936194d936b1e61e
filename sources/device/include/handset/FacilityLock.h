/*
 * Builds two jobs on PinCodeOperation, which opens the port and calls Exchange only when that
 * worked: one sends a code for a facility, the other collects lock states that its caller reads
 * once the job has ended.
 */
#pragma once

#include <cstdint>
#include <map>

#include "handset/PinCodes.h"

namespace Devices {

// The underlying type must stay uint32_t, because PinCodes.h declares this enum ahead with it and
// a mismatch does not compile.
enum FacilityLockCode : uint32_t {
    FacilityCntrl = 1,
    FacilityPhSim = 2,
    FacilityPhFSim = 3,
    FacilitySimCard = 4,
    FacilityBAOC = 5,
    FacilityBOIC = 6,
    FacilityBOICHC = 7,
    FacilityBAIC = 8,
    FacilityBICRoam = 9,
    FacilityNT = 10,
    FacilityNM = 11,
    FacilityNS = 12,
    FacilityNA = 13,
    FacilityAB = 14,
    FacilityAG = 15,
    FacilityAC = 16,
    FacilityFD = 17,
    FacilityPhNet = 18,
    FacilityPhNetSub = 19,
    FacilityPhSp = 20,
    FacilityPhCorp = 21
};

// Unlocks (or sets, as the model's command says) one facility with its code.
class FacilityLockRequest : public PinCodeOperation {
public:
    // The base keeps only a reference to `parameters`, so they must outlive the job.
    FacilityLockRequest(const Parameters& parameters, const TString<char>& code, FacilityLockCode facility);

protected:
    void Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) override;

private:
    FacilityLockCode m_facility;
    TString<char> m_code;
};

// Which personalisation locks the modem offers, and whether each is active.
class FacilityLockCapacities : public PinCodeOperation {
public:
    explicit FacilityLockCapacities(const Parameters& parameters);
    std::map<TString<char>, bool> GetFacilityLockCodes() const { return m_locks; }

protected:
    void Exchange(ComCore::ATProtocol& protocol, const ATCmdSettings& commands) override;

private:
    std::map<TString<char>, bool> m_locks;
};

}  // namespace Devices

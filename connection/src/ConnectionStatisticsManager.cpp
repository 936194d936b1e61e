/*
 * Keeps the single statistics manager, which CreateInstance makes as an SQL-backed adapter and
 * ReleaseInstance drops. GetInstance gives an empty pointer outside that span, so callers check
 * it.
 */
#include "connmgr/ConnectionStatisticsManager.h"

#include "connmgr/SQLStatisticsAdapter.h"

namespace Connection {

Toolkit::smart_ptr<ConnectionStatisticsManager>* ConnectionStatisticsManager::s_pInstance = nullptr;

Toolkit::smart_ptr<ConnectionStatisticsManager> ConnectionStatisticsManager::GetInstance() {
    return s_pInstance ? *s_pInstance : Toolkit::smart_ptr<ConnectionStatisticsManager>();
}

void ConnectionStatisticsManager::CreateInstance() {
    if (!s_pInstance)
        s_pInstance = new Toolkit::smart_ptr<ConnectionStatisticsManager>(new SQLStatisticsAdapter());
}

void ConnectionStatisticsManager::ReleaseInstance() {
    if (s_pInstance) {
        Toolkit::smart_ptr<ConnectionStatisticsManager>* instance = s_pInstance;
        // Cleared before the delete, so that a GetInstance call made during destruction gets an
        // empty pointer.
        s_pInstance = nullptr;
        delete instance;
    }
}

}  // namespace Connection

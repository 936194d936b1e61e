/*
 * Keeps one click handler in an atomic pointer and passes ids to it; setting another replaces it.
 */
#include "skinui/ScreenFlow.h"

#include <atomic>

namespace UIKit {
namespace ScreenFlow {

namespace {
std::atomic<Handler> s_handler{nullptr};
}  // namespace

void SetHandler(Handler handler) { s_handler.store(handler); }

bool DoEvent(int id) {
    const Handler handler = s_handler.load();
    return handler != nullptr && handler(id);
}

}  // namespace ScreenFlow
}  // namespace UIKit

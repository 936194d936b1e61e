/*
 * Turns the start of a text into one byte value.
 */
#include "pims/PimModel.h"

namespace Pims {

int CommonPimsAdapter::HexaToInt(const char* text) {
    int result = 0;
    if (text == nullptr) return result;
    for (int i = 0; i < 2 && text[i] != '\0'; ++i) {
        const char c = text[i];
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        // The first digit fills the high four bits: "aB" gives 0xA0 | 0x0B = 0xAB.
        result |= digit << (i == 0 ? 4 : 0);
    }
    return result;
}

}  // namespace Pims

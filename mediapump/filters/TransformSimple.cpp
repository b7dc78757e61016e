/*
 * Push clears the last output, runs Transform, and passes any produced frame on to the next
 * element.
 */
#include "TransformSimple.h"

bool TransformSimple::Push(unsigned char* in, long inLength) {
    output = nullptr;
    outputLength = 0;
    const bool ok = Transform(in, inLength, &output, &outputLength);
    if (ok && output != nullptr && next != nullptr) {
        next->Push(output, outputLength);
    }
    return ok;
}

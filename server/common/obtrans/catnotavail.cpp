/*
 * Builds an E_INTERNAL answer saying that the named item is not available; the name must not be
 * null.
 */
#include "catdefs.h"

#include <string>

PAnswer* CatNotAvailable(const char* what)
{
    const std::string text = std::string(what) + " is not available";
    return new PAnswer(0, E_INTERNAL, text.c_str());
}

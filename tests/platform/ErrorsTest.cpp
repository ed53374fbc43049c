/*
 * Checks the text shown for an error, both for a captured exception in German or English and for
 * an error object passed directly. The captured errors come from a helper that throws a value and
 * hands back the pointer to it.
 */
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <string>

namespace {

// Throwing by the deduced type keeps the concrete error class, and the returned pointer keeps the
// exception alive after the handler has ended.
template <class Thrown>
std::exception_ptr caught(Thrown thrown)
{
    try {
        throw thrown;
    } catch (...) {
        return std::current_exception();
    }
}

// Something thrown that carries no text has only the run's own word for it; everything else keeps
// its own text in either language.
TEST(Errors, ACaughtErrorIsDescribedInTheRunsLanguage)
{
    struct Case {
        std::exception_ptr error;
        std::string german;
        std::string english;
    };
    // An int and a null pointer both end in the unknown-error text. Null needs an answer of its
    // own, since std::rethrow_exception must not be given one.
    const Case cases[] = {
        {caught(42), "Unbekannter Fehler", "Unknown error"},
        {std::exception_ptr(), "Unbekannter Fehler", "Unknown error"},
        {caught(ParvelaError("Genau dieser Text")), "Genau dieser Text", "Genau dieser Text"},
        {caught(VarnholtError(VarnholtCode::architectureNotRemovable, "Architektur")), "Architektur", "Architektur"},
        {caught(osError(ENOENT, "/x/y")), "/x/y: No such file or directory", "/x/y: No such file or directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(localizedDescription(c.error, false), c.german);
        EXPECT_EQ(localizedDescription(c.error, true), c.english);
    }
}

TEST(Errors, LocalizedDescriptionOfEachErrorShape)
{
    EXPECT_EQ(localizedDescription(ParvelaError("Genau dieser Text")), "Genau dieser Text");
    EXPECT_EQ(localizedDescription(VarnholtError(7, "Architektur")), "Architektur");
    EXPECT_EQ(std::string(VarnholtError::domain), "Varnholt");
    EXPECT_EQ(localizedDescription(osError(ENOENT, "/x/y")), "/x/y: No such file or directory");
}

} // namespace

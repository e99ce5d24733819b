/*
 * Both public functions name the place through sourceLineName and leave tooLong to pick one of
 * three wordings; the error is returned, not thrown.
 */
#include "convert/toolong.h"

#include "convert/includes.h"

#include <cctype>
#include <string>

namespace {

// What grew too long, `subject` such as "line 12", and which limit it met.
std::runtime_error tooLong(const TextTooLong& failure, const std::string& subject, const char* whole)
{
    // Tested first because this failure is measured against maxSearchLength, not maxTextLength.
    if (failure.toSearch && failure.ruleSet != nullptr)
        return std::runtime_error("Rule " + std::to_string(failure.rule) + " of \"" + failure.ruleSet +
                                  "\" can't search " + subject + ", longer than " +
                                  std::to_string(maxSearchLength) +
                                  " bytes, the most a regular expression can search");
    const std::string limit = " longer than " + std::to_string(maxTextLength) + " bytes, the most ";
    // applyRules counts rules from 1, so 0 means that no rule made the text; a null `ruleSet` must
    // not reach the string concatenation below.
    if (failure.rule == 0 || failure.ruleSet == nullptr) {
        std::string message = subject + " is" + limit + whole + " can hold";
        message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
        return std::runtime_error(message);
    }
    return std::runtime_error("Rule " + std::to_string(failure.rule) + " of \"" + failure.ruleSet +
                              "\" makes " + subject + limit + "a text can hold");
}

} // namespace

std::runtime_error lineTooLong(const TextTooLong& failure, std::int64_t line, const std::string& source)
{
    return tooLong(failure, sourceLineName(line, source), "a line");
}

std::runtime_error entryTooLong(const TextTooLong& failure, std::int64_t line, const std::string& source)
{
    return tooLong(failure, "the entry of " + sourceLineName(line, source), "an entry");
}

/*
 * Turns the examples of a parsed rule document into a list in document order, where an unusable
 * entry stays in its place with a fault instead of ending the reading.
 */
#include "rules/examples.h"

#include "rules/rulefile.h"

namespace {

// The string member `key` of an example, or the fault that it isn't one.
std::string readText(const Json::Value& example, const char* key, std::string& fault)
{
    // On a const value, a missing member reads as null, so it takes the fault path below like a
    // wrong type.
    const Json::Value& value = example[key];
    if (value.isString())
        return value.asString();
    // The first fault stays: with both members wrong, only "source" is reported, as it is read
    // first.
    if (fault.empty())
        fault = std::string("its \"") + key + "\" is " + describeValue(value) + ", not a string";
    return std::string();
}

} // namespace

std::vector<Example> readExamples(const Json::Value& document)
{
    std::vector<Example> examples;
    // The object test must come first, since JsonCpp's isMember requires an object or null.
    if (!document.isObject() || !document.isMember(examplesKey))
        return examples;
    const Json::Value& list = document[examplesKey];
    if (!list.isArray()) {
        Example example;
        example.fault = std::string("\"") + examplesKey + "\" is " + describeValue(list) +
                        ", not an array of {\"source\": ..., \"expected\": ...}";
        example.offset = list.getOffsetStart();
        examples.push_back(example);
        return examples;
    }
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& item = list[i];
        Example example;
        example.offset = item.getOffsetStart();
        if (!item.isObject()) {
            example.fault = "it is " + describeValue(item) + ", not an object {\"source\": ..., \"expected\": ...}";
        } else {
            example.source = readText(item, "source", example.fault);
            example.expected = readText(item, "expected", example.fault);
        }
        examples.push_back(example);
    }
    return examples;
}

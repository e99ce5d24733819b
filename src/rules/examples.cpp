#include "rules/examples.h"

namespace {

std::string describeType(const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        return "null";
    case Json::booleanValue:
        return value.asBool() ? "true" : "false";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
        return "a number";
    case Json::stringValue:
        return "a string";
    case Json::arrayValue:
        return "a list";
    case Json::objectValue:
        return "an object";
    }
    return "a value";
}

// The string member `key` of an example, or the fault that it isn't one.
std::string readText(const Json::Value& example, const char* key, std::string& fault)
{
    const Json::Value& value = example[key];
    if (value.isString())
        return value.asString();
    if (fault.empty())
        fault = std::string("its \"") + key + "\" is " + describeType(value) + ", not a string";
    return std::string();
}

} // namespace

std::vector<Example> readExamples(const Json::Value& document)
{
    std::vector<Example> examples;
    if (!document.isObject() || !document.isMember(examplesKey))
        return examples;
    const Json::Value& list = document[examplesKey];
    if (!list.isArray()) {
        Example example;
        example.fault = std::string("\"") + examplesKey + "\" is " + describeType(list) +
                        ", not a list of {\"source\": ..., \"expected\": ...}";
        example.offset = list.getOffsetStart();
        examples.push_back(example);
        return examples;
    }
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& item = list[i];
        Example example;
        example.offset = item.getOffsetStart();
        if (!item.isObject()) {
            example.fault = "it is " + describeType(item) + ", not an object {\"source\": ..., \"expected\": ...}";
        } else {
            example.source = readText(item, "source", example.fault);
            example.expected = readText(item, "expected", example.fault);
        }
        examples.push_back(example);
    }
    return examples;
}

#pragma once
// Lists and maps of JSON models (JsonModel.h), and lists of texts: reading
// from a parsed value or from bytes, writing as a JSON value or compact bytes.
// Reading bytes fails with the reader's error, or with the format error when
// the shape is wrong (not an array of objects, not an object of objects).
// Nothing here throws or logs.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DazErerKit/JsonModel.h"

namespace dazererkit {

// init(jsonArray:): one model per object, in order. Callers hand a list of
// JSON objects; an element of another kind has no model and is passed over.
template <JsonModel M>
std::vector<M> modelsFromJsonArray(const nlohmann::json& array)
{
    std::vector<M> models;
    if (!array.is_array()) return models;
    for (const auto& element : array) {
        if (element.is_object()) models.push_back(modelFromDict<M>(element));
    }
    return models;
}

// init(jsonDictionary:): the same keys, each value made from its object.
template <JsonModel M>
std::map<std::string, M> modelsFromJsonDictionary(const JsonDict& dict)
{
    std::map<std::string, M> models;
    if (!dict.is_object()) return models;
    for (const auto& [key, value] : dict.items()) {
        if (value.is_object()) models.emplace(key, modelFromDict<M>(value));
    }
    return models;
}

// List init(data:): the top level must be an array of objects only.
template <JsonModel M>
KitResult<std::vector<M>> modelListFromJsonData(const std::vector<uint8_t>& data)
{
    auto parsed = parseJsonText(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!parsed) return parsed.error();
    if (!parsed->is_array()) return formatError();
    for (const auto& element : *parsed) {
        if (!element.is_object()) return formatError();
    }
    return modelsFromJsonArray<M>(*parsed);
}

// Map init(data:): the top level must be an object whose values are objects.
template <JsonModel M>
KitResult<std::map<std::string, M>> modelMapFromJsonData(const std::vector<uint8_t>& data)
{
    auto parsed = parseJsonText(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!parsed) return parsed.error();
    if (!parsed->is_object()) return formatError();
    for (const auto& [key, value] : parsed->items()) {
        if (!value.is_object()) return formatError();
    }
    return modelsFromJsonDictionary<M>(*parsed);
}

// jsonArray: the models' dictionaries in order.
template <JsonModel M>
nlohmann::json jsonArray(const std::vector<M>& models)
{
    nlohmann::json array = nlohmann::json::array();
    for (const auto& model : models) array.push_back(jsonDictionary(model));
    return array;
}

// A map's jsonDictionary: the same keys with each model's dictionary.
template <JsonModel M>
JsonDict jsonDictionary(const std::map<std::string, M>& models)
{
    JsonDict dict = JsonDict::object();
    for (const auto& [key, model] : models) dict[key] = jsonDictionary(model);
    return dict;
}

// Compact bytes of any JSON value (invalid UTF-8 in texts is replaced).
std::vector<uint8_t> compactJsonBytes(const nlohmann::json& value);

template <JsonModel M>
std::vector<uint8_t> jsonData(const std::vector<M>& models)
{
    return compactJsonBytes(jsonArray(models));
}
template <JsonModel M>
std::vector<uint8_t> jsonData(const std::map<std::string, M>& models)
{
    return compactJsonBytes(jsonDictionary(models));
}
// A list of texts as a JSON array of strings, in order.
inline std::vector<uint8_t> jsonData(const std::vector<std::string>& texts)
{
    return compactJsonBytes(nlohmann::json(texts));
}

}  // namespace dazererkit

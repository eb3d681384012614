#pragma once
// What a value offers to be kept by the list disk cache: a persisted record
// (JSON both ways), the conversions to and from it, and a default cache key.
// Cacheable values are shared by reference (std::shared_ptr<T>); a list of
// them is cacheable as the list of their records under the element key
// followed by "Array".
//
//     struct T {
//         struct LocalSerializationModel {
//             nlohmann::ordered_json toJson() const;
//             static platform::Result<LocalSerializationModel> fromJson(const nlohmann::ordered_json&);
//         };
//         LocalSerializationModel localSerializationModel() const;
//         static std::shared_ptr<T> make(const LocalSerializationModel&);  // cannot fail
//         static std::string defaultCacheKey();
//     };

#include <nlohmann/json.hpp>

#include <concepts>
#include <memory>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace framework {

template <class T>
concept QVCacheable = requires(const T& value, const typename T::LocalSerializationModel& model,
                               const nlohmann::ordered_json& json) {
    { value.localSerializationModel() } -> std::same_as<typename T::LocalSerializationModel>;
    { T::make(model) } -> std::same_as<std::shared_ptr<T>>;
    { T::defaultCacheKey() } -> std::convertible_to<std::string>;
    { model.toJson() } -> std::same_as<nlohmann::ordered_json>;
    { T::LocalSerializationModel::fromJson(json) } -> std::same_as<platform::Result<typename T::LocalSerializationModel>>;
};

// The key of a list of T.
template <QVCacheable T>
std::string listCacheKey() {
    return std::string(T::defaultCacheKey()) + "Array";
}

// The records of a list, in list order.
template <QVCacheable T>
std::vector<typename T::LocalSerializationModel> localSerializationModel(const std::vector<std::shared_ptr<T>>& list) {
    std::vector<typename T::LocalSerializationModel> models;
    models.reserve(list.size());
    for (const auto& value : list) models.push_back(value->localSerializationModel());
    return models;
}

// One value per record, in record order.
template <QVCacheable T>
std::vector<std::shared_ptr<T>> makeList(const std::vector<typename T::LocalSerializationModel>& models) {
    std::vector<std::shared_ptr<T>> list;
    list.reserve(models.size());
    for (const auto& model : models) list.push_back(T::make(model));
    return list;
}

// A JSON array of the records; one record that does not read fails all.
template <QVCacheable T>
nlohmann::ordered_json listToJson(const std::vector<typename T::LocalSerializationModel>& models) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& model : models) array.push_back(model.toJson());
    return array;
}

template <QVCacheable T>
platform::Result<std::vector<typename T::LocalSerializationModel>> listFromJson(const nlohmann::ordered_json& json) {
    if (!json.is_array()) return platform::Error{0, listCacheKey<T>() + ": not an array"};
    std::vector<typename T::LocalSerializationModel> models;
    for (const auto& element : json) {
        auto model = T::LocalSerializationModel::fromJson(element);
        if (!model) return model.error();
        models.push_back(std::move(model).value());
    }
    return models;
}

}  // namespace framework

#pragma once

#include "lib/stop_program.hpp"

#include <map>
#include <memory>
#include <typeindex>

namespace vantlock {

// Values the application holds for its commands and hooks, one per type, fetched by type.
class ManagedState {
public:
    // A second value of the same type is a programming error: the program stops.
    template <class T> void manage(std::shared_ptr<T> value) {
        const auto [where, inserted] = m_values.try_emplace(std::type_index(typeid(T)), std::move(value));
        if (!inserted) {
            stop_program("state for this type is already managed");
        }
    }

    // Null when no value of that type is held.
    template <class T> [[nodiscard]] std::shared_ptr<T> get() const {
        const auto found = m_values.find(std::type_index(typeid(T)));
        return found == m_values.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

    void clear() { m_values.clear(); }

private:
    std::map<std::type_index, std::shared_ptr<void>> m_values;
};

} // namespace vantlock

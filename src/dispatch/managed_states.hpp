#pragma once
// The shared states of the run: registered once at start-up, in a fixed order,
// and looked up by type by the command handlers for the rest of the run.

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velsor {

class StateRegistry {
public:
    // A second state of the same type is a programming error: it throws, and
    // start-up stops.
    template <typename T>
    T& add(std::shared_ptr<T> state) {
        std::type_index key(typeid(T));
        if (m_states.contains(key)) throw std::logic_error(std::string("state registered twice: ") + typeid(T).name());
        T& ref = *state;
        m_states.emplace(key, std::shared_ptr<void>(std::move(state)));
        m_order.push_back(key);
        return ref;
    }

    template <typename T>
    T* find() const {
        auto it = m_states.find(std::type_index(typeid(T)));
        return it == m_states.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // Only for states that start-up always registers before the first command.
    template <typename T>
    T& get() const {
        T* state = find<T>();
        if (!state) throw std::logic_error(std::string("state not registered: ") + typeid(T).name());
        return *state;
    }

    size_t size() const { return m_order.size(); }
    const std::vector<std::type_index>& order() const { return m_order; }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
    std::vector<std::type_index> m_order;
};

}  // namespace velsor

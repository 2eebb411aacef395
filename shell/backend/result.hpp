#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vantlock {

// The error text of a failed step: the human-readable text the status record shows.
struct Failure {
    std::string text;
};

// Success with a value, or one error text. Every step of the start sequence yields one of these.
template <typename T> class Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {} // NOLINT(google-explicit-constructor)
    Result(Failure failure)
        : m_state(std::in_place_index<1>, std::move(failure)) {} // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] T &value() { return std::get<0>(m_state); }
    [[nodiscard]] const T &value() const { return std::get<0>(m_state); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() { return value(); }
    const T &operator*() const { return value(); }
    [[nodiscard]] const std::string &error() const { return std::get<1>(m_state).text; }

private:
    std::variant<T, Failure> m_state;
};

struct Done {};

// A step that yields nothing but success or an error text.
using Outcome = Result<Done>;

inline Outcome done() {
    return Done{};
}

} // namespace vantlock

#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vantlock::api {

// The error half of a Result; `failed(...)` makes one so that Result<T, E> works even when T and E match.
template <typename E> struct Failed { E error; };

template <typename E> Failed<std::decay_t<E>> failed(E &&error) {
    return {std::forward<E>(error)};
}

struct Done {};

// Success with a value, or an expected failure. Exceptions are kept for "abort this request".
template <typename T, typename E = std::string> class Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {} // NOLINT(google-explicit-constructor)
    Result(Failed<E> failure)
        : m_state(std::in_place_index<1>, std::move(failure.error)) {} // NOLINT(google-explicit-constructor)

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    T &value() { return std::get<0>(m_state); }
    const T &value() const { return std::get<0>(m_state); }
    T &operator*() { return value(); }
    const T &operator*() const { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    const E &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

using Outcome = Result<Done>;

} // namespace vantlock::api

/*
 * Two result types used as return values. Expected keeps a value at variant index 0 or an error at
 * index 1, and has_value tests that index. Status keeps only an optional error, where empty means
 * success. Each accessor asserts that the matching case is present.
 */
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kelto_core {

// A value or an error: what every fallible operation of the library returns.
// (std::expected arrives only with C++23.)
template <class T, class E>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    // T and E must be distinct types, or these two constructors clash.
    Expected(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // With NDEBUG the asserts vanish, and asking for the wrong alternative makes std::get throw
    // std::bad_variant_access.
    T& value() & { assert(has_value()); return std::get<0>(v_); }
    const T& value() const& { assert(has_value()); return std::get<0>(v_); }
    // Called on an rvalue, this moves the value out of the variant rather than copying it.
    T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }

    E& error() & { assert(!has_value()); return std::get<1>(v_); }
    const E& error() const& { assert(!has_value()); return std::get<1>(v_); }
    E&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// Success or an error, for operations that produce nothing.
template <class E>
class [[nodiscard]] Status {
public:
    // A default-constructed Status holds no error, so it counts as success, the same as ok().
    Status() = default;
    Status(E error) : error_(std::move(error)) {}
    static Status ok() { return Status(); }

    bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    E& error() & { assert(error_); return *error_; }
    const E& error() const& { assert(error_); return *error_; }
    E&& error() && { assert(error_); return std::move(*error_); }

private:
    std::optional<E> error_;
};

}  // namespace kelto_core

// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace xwb {

/// A value or an error text; for operations that can fail without it being a programming error.
template <typename T> class [[nodiscard]] Result {
public:
    static Result ok(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result fail(std::string error) { return Result(std::in_place_index<1>, std::move(error)); }

    explicit operator bool() const { return mState.index() == 0; }
    const T& value() const { return std::get<0>(mState); }
    T& value() { return std::get<0>(mState); }
    const std::string& error() const { return std::get<1>(mState); }

private:
    template <std::size_t I, typename V>
    Result(std::in_place_index_t<I> tag, V&& v)
        : mState(tag, std::forward<V>(v))
    {
    }
    std::variant<T, std::string> mState;
};

} // namespace xwb

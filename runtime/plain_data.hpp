// Which C++ types a body may keep as native state (ZK_NATIVE): plain data, which a collection
// cannot make stale. No Value, no pointer or reference, no view or std::function (which may hold
// either), and no type holding one: the standard containers are looked into by their element
// types, an aggregate by its members' types. A class that owns its memory through a pointer of
// its own (a buffer outside the heap) says so with a member `using zk_plain_data = void;`.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "value.hpp"

namespace zk {
namespace native_detail {
template <class T, template <class...> class Tm> struct spec_of : std::false_type {};
template <template <class...> class Tm, class... A> struct spec_of<Tm<A...>, Tm> : std::true_type {};
}  // namespace native_detail

template <class T> struct plain_data_of;
template <class T> constexpr bool plain_data = plain_data_of<std::remove_cv_t<T>>::value;

namespace native_detail {
struct any_field {
  template <class U> operator U() const;
};
// The number of members of aggregate T, counted twice: with a probe per member, which an array
// member spreads over its elements (brace elision), and with a probe in braces of its own per
// member, which a member of a class with several converting constructors refuses. Where the two
// disagree the kit does not look further, and the type is not taken for plain data.
template <class T, bool Braced, size_t... I>
constexpr bool brace_from(std::index_sequence<I...>) {
  if constexpr (Braced)
    return requires { T{{(void(I), any_field{})}...}; };
  else
    return requires { T{(void(I), any_field{})...}; };
}
template <class T, bool Braced, size_t N = 0>
constexpr size_t field_count() {
  if constexpr (N > 16) return N;
  else if constexpr (brace_from<T, Braced>(std::make_index_sequence<N + 1>{})) return field_count<T, Braced, N + 1>();
  else return N;
}
// Whether every member of aggregate T is plain data, through the members' declared types as a
// structured binding names them (never run: only its return type is needed).
template <class T, size_t N>
auto members_plain(const T& t) {
  if constexpr (N == 0) return std::true_type{};
  else if constexpr (N == 1) { auto& [m0] = t; return std::bool_constant<plain_data<decltype(m0)>>{}; }
  else if constexpr (N == 2) { auto& [m0, m1] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)>>{}; }
  else if constexpr (N == 3) { auto& [m0, m1, m2] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)>>{}; }
  else if constexpr (N == 4) { auto& [m0, m1, m2, m3] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)> && plain_data<decltype(m3)>>{}; }
  else if constexpr (N == 5) { auto& [m0, m1, m2, m3, m4] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)> && plain_data<decltype(m3)> && plain_data<decltype(m4)>>{}; }
  else if constexpr (N == 6) { auto& [m0, m1, m2, m3, m4, m5] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)> && plain_data<decltype(m3)> && plain_data<decltype(m4)> && plain_data<decltype(m5)>>{}; }
  else if constexpr (N == 7) { auto& [m0, m1, m2, m3, m4, m5, m6] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)> && plain_data<decltype(m3)> && plain_data<decltype(m4)> && plain_data<decltype(m5)> && plain_data<decltype(m6)>>{}; }
  else if constexpr (N == 8) { auto& [m0, m1, m2, m3, m4, m5, m6, m7] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)> && plain_data<decltype(m3)> && plain_data<decltype(m4)> && plain_data<decltype(m5)> && plain_data<decltype(m6)> && plain_data<decltype(m7)>>{}; }
  else if constexpr (N == 9) { auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)> && plain_data<decltype(m3)> && plain_data<decltype(m4)> && plain_data<decltype(m5)> && plain_data<decltype(m6)> && plain_data<decltype(m7)> && plain_data<decltype(m8)>>{}; }
  else if constexpr (N == 10) { auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)> && plain_data<decltype(m3)> && plain_data<decltype(m4)> && plain_data<decltype(m5)> && plain_data<decltype(m6)> && plain_data<decltype(m7)> && plain_data<decltype(m8)> && plain_data<decltype(m9)>>{}; }
  else if constexpr (N == 11) { auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)> && plain_data<decltype(m3)> && plain_data<decltype(m4)> && plain_data<decltype(m5)> && plain_data<decltype(m6)> && plain_data<decltype(m7)> && plain_data<decltype(m8)> && plain_data<decltype(m9)> && plain_data<decltype(m10)>>{}; }
  else if constexpr (N == 12) { auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)> && plain_data<decltype(m3)> && plain_data<decltype(m4)> && plain_data<decltype(m5)> && plain_data<decltype(m6)> && plain_data<decltype(m7)> && plain_data<decltype(m8)> && plain_data<decltype(m9)> && plain_data<decltype(m10)> && plain_data<decltype(m11)>>{}; }
  else if constexpr (N == 13) { auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)> && plain_data<decltype(m3)> && plain_data<decltype(m4)> && plain_data<decltype(m5)> && plain_data<decltype(m6)> && plain_data<decltype(m7)> && plain_data<decltype(m8)> && plain_data<decltype(m9)> && plain_data<decltype(m10)> && plain_data<decltype(m11)> && plain_data<decltype(m12)>>{}; }
  else if constexpr (N == 14) { auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)> && plain_data<decltype(m3)> && plain_data<decltype(m4)> && plain_data<decltype(m5)> && plain_data<decltype(m6)> && plain_data<decltype(m7)> && plain_data<decltype(m8)> && plain_data<decltype(m9)> && plain_data<decltype(m10)> && plain_data<decltype(m11)> && plain_data<decltype(m12)> && plain_data<decltype(m13)>>{}; }
  else if constexpr (N == 15) { auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)> && plain_data<decltype(m3)> && plain_data<decltype(m4)> && plain_data<decltype(m5)> && plain_data<decltype(m6)> && plain_data<decltype(m7)> && plain_data<decltype(m8)> && plain_data<decltype(m9)> && plain_data<decltype(m10)> && plain_data<decltype(m11)> && plain_data<decltype(m12)> && plain_data<decltype(m13)> && plain_data<decltype(m14)>>{}; }
  else if constexpr (N == 16) { auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15] = t; return std::bool_constant<plain_data<decltype(m0)> && plain_data<decltype(m1)> && plain_data<decltype(m2)> && plain_data<decltype(m3)> && plain_data<decltype(m4)> && plain_data<decltype(m5)> && plain_data<decltype(m6)> && plain_data<decltype(m7)> && plain_data<decltype(m8)> && plain_data<decltype(m9)> && plain_data<decltype(m10)> && plain_data<decltype(m11)> && plain_data<decltype(m12)> && plain_data<decltype(m13)> && plain_data<decltype(m14)> && plain_data<decltype(m15)>>{}; }
  else return std::false_type{};  // more members than the kit looks at
}
template <class T>
constexpr bool plain_aggregate() {
  constexpr size_t n = field_count<T, false>();
  if constexpr (n != field_count<T, true>())
    return false;
  else
    return decltype(members_plain<T, n>(std::declval<const T&>()))::value;
}
template <class T> struct elements_plain : std::false_type {};
template <class T> struct is_std_array : std::false_type {};
template <class A, size_t N> struct is_std_array<std::array<A, N>> : std::true_type {};
template <class... A>
struct elements_plain<std::tuple<A...>> : std::bool_constant<(plain_data<A> && ...)> {};
template <class A, class B>
struct elements_plain<std::pair<A, B>> : std::bool_constant<plain_data<A> && plain_data<B>> {};
template <class A, class B, class... R>
struct elements_plain<std::map<A, B, R...>> : std::bool_constant<plain_data<A> && plain_data<B>> {};
template <class A, class... R>
struct elements_plain<std::vector<A, R...>> : std::bool_constant<plain_data<A>> {};
template <class A, size_t N>
struct elements_plain<std::array<A, N>> : std::bool_constant<plain_data<A>> {};
template <class A>
struct elements_plain<std::optional<A>> : std::bool_constant<plain_data<A>> {};
}  // namespace native_detail

template <class T>
struct plain_data_of
    : std::bool_constant<[] {
        using namespace native_detail;
        if constexpr (std::is_pointer_v<T> || std::is_reference_v<T> || std::is_member_pointer_v<T> || std::is_same_v<T, Value>)
          return false;
        else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) return true;
        else if constexpr (std::is_array_v<T>) return plain_data<std::remove_extent_t<T>>;
        else if constexpr (requires { typename T::zk_plain_data; }) return true;
        else if constexpr (std::is_same_v<T, std::string>) return true;
        else if constexpr (spec_of<T, std::basic_string_view>::value || spec_of<T, std::function>::value) return false;
        else if constexpr (spec_of<T, std::vector>::value || spec_of<T, std::optional>::value ||
                           spec_of<T, std::pair>::value || spec_of<T, std::tuple>::value || spec_of<T, std::map>::value || is_std_array<T>::value)
          return elements_plain<T>::value;
        else if constexpr (std::is_aggregate_v<T>) return plain_aggregate<T>();
        else return false;
      }()> {};
}  // namespace zk

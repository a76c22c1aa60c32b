#pragma once

#include "engine/shared/ValueTable.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <atomic>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qora::fields
{
/**
    A record (a pad, the bus, a slice, a step, the project) is declared once as a list of fields:
    each names its keys, its value (range, default, unit, kind), whether a host automates it, and
    the member it lives in. The documents' writers and readers, the record's defaults, the value
    table, the knobs' ranges, the host parameters and the edit history's paths loop over it.

    Keys are paths ("compressor.threshold" is "threshold" of the object "compressor"). The
    project document uses `spec.key`; kit.json uses `spec.altKey` when set, else `spec.key`,
    unless the field is not in kit.json (`inKit` false). A `bothForms` field is written to the
    project document under both (its short key, which older documents have, and kit.json's
    form) and read from both, kit.json's form winning.
*/

/** How a host shows an automatable field. */
enum class Display { none, number, pan, decay, onOff }; // none: not automatable

/** The words of an enumeration as documents write them; index = the enumeration's value. */
using Words = std::span<const std::string_view>;

template <typename Record>
struct Field
{
    values::ValueSpec spec;
    bool inKit = true, bothForms = false;
    /** Automatable: the host parameter's name after the record's prefix ("Volume": "Pad 1 Volume"). */
    std::string_view hostName = {};
    Display display = Display::none;
    Words words = {};                  // an enumeration's (an unknown word reads as the first)
    std::string_view textDefault = {}; // a text field's default
    // Numbers, switches (0/1) and enumerations (the index) as double; text; a float atomic itself.
    double (*get) (const Record&) = nullptr;
    void (*set) (Record&, double) = nullptr;
    std::string (*getText) (const Record&) = nullptr;
    void (*setText) (Record&, const std::string&) = nullptr;
    std::atomic<float>* (*atomic) (Record&) = nullptr;

    bool isText() const noexcept { return spec.kind == values::Kind::text; }
    bool automatable() const noexcept { return display != Display::none; }
    std::string_view kitKey() const noexcept { return spec.altKey.empty() ? spec.key : spec.altKey; }
};

namespace detail
{
    /** The member a chain of member pointers leads to (&PadParams::eq, &EqSettings::lowShelf, ...). */
    template <auto Member, auto... Rest, typename R>
    constexpr auto& at (R& record) noexcept
    {
        if constexpr (sizeof...(Rest) == 0)
            return record.*Member;
        else
            return at<Rest...> (record.*Member);
    }

    template <typename T>
    double toDouble (const T& v) noexcept
    {
        if constexpr (requires { v.load(); })
            return toDouble (v.load (std::memory_order_relaxed));
        else if constexpr (std::is_enum_v<T>)
            return (double) (int) v;
        else
            return (double) v;
    }

    template <typename T>
    void fromDouble (T& member, double v) noexcept
    {
        if constexpr (requires { member.load(); })
        {
            typename T::value_type plain {};
            fromDouble (plain, v);
            member.store (plain, std::memory_order_relaxed);
        }
        else if constexpr (std::is_same_v<T, bool>)
            member = v >= 0.5;
        else if constexpr (std::is_floating_point_v<T>)
            member = (T) v;
        else
            member = (T) (int64_t) v; // integers and enumerations
    }

    template <typename M>
    struct Owner;
    template <typename C, typename T>
    struct Owner<T C::*>
    {
        using type = C;
    };
    template <auto First, auto...>
    struct FirstOwner
    {
        using type = typename Owner<decltype (First)>::type;
    };
    template <auto... Path>
    using OwnerOf = typename FirstOwner<Path...>::type;
} // namespace detail

/**
    A field at the member `Path...` (one member pointer, or a chain into nested structs), from a
    ValueSpec refined by the setters, e.g.
    `field<&PadParams::volume> ({ G::pad, "volume", "", 0, 1, 1, "", K::real32 }).host ("Volume")`.
*/
template <auto... Path>
struct FieldBuilder
{
    using R = detail::OwnerOf<Path...>;
    Field<R> f;

    constexpr FieldBuilder notInKit() const { auto c = *this; c.f.inKit = false; return c; }
    constexpr FieldBuilder bothForms() const { auto c = *this; c.f.bothForms = true; return c; }
    constexpr FieldBuilder host (std::string_view name, Display d = Display::number) const
    {
        auto c = *this;
        c.f.hostName = name;
        c.f.display = d;
        return c;
    }
    constexpr FieldBuilder wordsOf (Words w) const { auto c = *this; c.f.words = w; return c; }
    constexpr FieldBuilder text (std::string_view def) const { auto c = *this; c.f.textDefault = def; return c; }
    constexpr operator Field<R>() const { return f; }
};

template <auto... Path>
constexpr FieldBuilder<Path...> field (values::ValueSpec spec)
{
    using R = detail::OwnerOf<Path...>;
    using Member = std::remove_cvref_t<decltype (detail::at<Path...> (std::declval<R&>()))>;
    FieldBuilder<Path...> b;
    b.f.spec = spec;
    if constexpr (std::is_same_v<Member, std::string>)
    {
        b.f.getText = [] (const R& r) { return detail::at<Path...> (r); };
        b.f.setText = [] (R& r, const std::string& v) { detail::at<Path...> (r) = v; };
    }
    else
    {
        b.f.get = [] (const R& r) { return detail::toDouble (detail::at<Path...> (r)); };
        b.f.set = [] (R& r, double v) { detail::fromDouble (detail::at<Path...> (r), v); };
        if constexpr (std::is_same_v<Member, std::atomic<float>>)
            b.f.atomic = [] (R& r) { return &detail::at<Path...> (r); };
    }
    return b;
}

/** What a record's field list uses: `using namespace fields::declaring;` where it is declared. */
namespace declaring
{
    using fields::Display;
    using fields::field;
    using values::Group;
    using K = values::Kind;
} // namespace declaring

/** Sets every field of `record` to its default. */
template <typename R, typename List>
void applyDefaults (R& record, const List& list)
{
    for (const auto& f : list)
        f.isText() ? f.setText (record, std::string (f.textDefault)) : f.set (record, f.spec.def);
}

/** `record` with every number within its field's range (see values::clamp). */
template <typename R, typename List>
R clamped (R record, const List& list)
{
    for (const auto& f : list)
        if (values::isNumber (f.spec.kind))
            f.set (record, values::clamp (f.spec, f.get (record)));
    return record;
}

/** The list's field at `key` (project form), or nullptr. */
template <typename List>
const auto* find (const List& list, std::string_view key) noexcept
{
    for (const auto& f : list)
        if (f.spec.key == key)
            return &f;
    return static_cast<decltype (&*std::begin (list))> (nullptr);
}

/** Which document a record is written to or read from. */
enum class Form { project, kit };

// Work on one field's value, the same for every record (Fields.cpp).
namespace json
{
    /** A field's value as the document writes it (floats widened to double, words as words). */
    nlohmann::json valueOf (const values::ValueSpec& spec, Words words, double number, const std::string* text);
    /** Sets `value` at the dotted `path` of the object `target`, making the objects on the way. */
    void put (nlohmann::json& target, std::string_view path, nlohmann::json value);
    /**
        The value at `path`, or nullptr. An object on the way that is not one throws when strict
        (`where` null); lenient, it is warned about once (`warned` remembers which).
    */
    const nlohmann::json* lookUp (const nlohmann::json& obj, std::string_view path, const std::string* where,
                                  std::vector<std::string>* warned);
    /**
        Reads one present value: a number clamped to its value's range (a non-finite one takes
        `current`), a switch, a word's index, or text into `text`. Strict (`where` null): a wrong
        type throws. Lenient: a warning naming `where` and the key, and false.
    */
    bool read (const nlohmann::json& v, const values::ValueSpec& spec, Words words, double current, double& number,
               std::string& text, const std::string* where);
    /** A lenient reader's warning about a value of the wrong type ("DrumKit: unexpected type for ..."). */
    void warnType (const std::string& where, std::string_view key, const nlohmann::json& v);
} // namespace json

/** Writes every field of `record` into the object `target` (keys added or replaced). */
template <typename R, typename List>
void write (nlohmann::json& target, const R& record, const List& list, Form form)
{
    for (const auto& f : list)
    {
        if (form == Form::kit && ! f.inKit)
            continue;
        const auto text = f.isText() ? f.getText (record) : std::string();
        auto value = json::valueOf (f.spec, f.words, f.isText() ? 0.0 : f.get (record), &text);
        if (form == Form::project && f.bothForms)
            json::put (target, f.kitKey(), value);
        json::put (target, form == Form::kit ? f.kitKey() : f.spec.key, std::move (value));
    }
}

/**
    Reads the fields present in `source`: `current (i)` gives field i's value before (kept when
    absent), `store (i, number, text)` takes what was read. Project form (`where` null): strict, a
    wrong type throws and so aborts a restore. Kit form (`where` names the entry in warnings):
    lenient, a wrong type is warned about and keeps the value.
*/
template <typename List, typename Current, typename Store>
void readEach (const nlohmann::json& source, const List& list, Form form, const std::string* where, Current&& current,
               Store&& store)
{
    std::vector<std::string> warned;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& f = list[i];
        const auto readAt = [&] (std::string_view path) {
            const auto* v = json::lookUp (source, path, where, &warned);
            double number = 0.0;
            std::string text;
            if (v != nullptr && json::read (*v, f.spec, f.words, f.isText() ? 0.0 : current (i), number, text, where))
                store (i, number, text);
        };
        if (form == Form::project)
            readAt (f.spec.key);
        if (form == Form::kit ? f.inKit : f.bothForms)
            readAt (f.kitKey());
    }
}

/** readEach over a record: the present fields replace the record's values. */
template <typename R, typename List>
void read (const nlohmann::json& source, R& record, const List& list, Form form, const std::string* where = nullptr)
{
    readEach (
        source, list, form, where, [&] (size_t i) { return list[i].isText() ? 0.0 : list[i].get (record); },
        [&] (size_t i, double number, const std::string& text) {
            list[i].isText() ? list[i].setText (record, text) : list[i].set (record, number);
        });
}

/**
    A record's numbers (switches and words as their index) by field, for records that cannot be
    copied (atomics): a document is read into them first and installed later in one go.
*/
template <typename R, size_t N>
struct Values
{
    std::array<double, N> at {};

    explicit Values (const std::array<Field<R>, N>& list) // the defaults
    {
        for (size_t i = 0; i < N; ++i)
            at[i] = list[i].spec.def;
    }
    void read (const nlohmann::json& source, const std::array<Field<R>, N>& list, Form form)
    {
        readEach (
            source, list, form, nullptr, [this] (size_t i) { return at[i]; },
            [this] (size_t i, double number, const std::string&) { at[i] = number; });
    }
    void applyTo (R& record, const std::array<Field<R>, N>& list) const
    {
        for (size_t i = 0; i < N; ++i)
            list[i].set (record, at[i]);
    }
};
} // namespace qora::fields

#pragma once

#include "engine/shared/ValueTable.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <atomic>
#include <span>
#include <string>
#include <string_view>
#include <iterator>
#include <type_traits>

namespace qora::fields
{
/**
    A record (a pad, the bus, a slice, the project, a step) is declared once as a list of fields.
    Each field names its keys, its value (range, default, unit, kind), whether a host automates
    it, and the member it lives in. Everything else is a loop over the list: the project
    document's writer and strict reader, kit.json's writer and lenient reader, the defaults of
    the record, the value table, the host parameters and the edit history's document paths.

    Keys are paths in the document ("compressor.threshold" is the member "threshold" of the
    object "compressor"). The project document uses `spec.key`; kit.json uses `spec.altKey`
    when set, else `spec.key`, unless the field is not in kit.json at all (`inKit` false). A
    field marked `bothForms` is written to the project document under both names (its short key,
    which older documents have, and kit.json's form), and read from both (kit.json's wins).
*/

/** How a host shows an automatable field. */
enum class Display
{
    none,   // not automatable
    number, // "0.50", with the unit
    pan,    // "C", "L 0.25", "R 0.25"
    decay,  // "Off" at 0, else seconds
    onOff,  // a switch
};

/** The words of an enumeration as documents write them; index = the enumeration's value. */
using Words = std::span<const std::string_view>;

template <typename Record>
struct Field
{
    values::ValueSpec spec;
    /** Written to (and read from) kit.json as well as the project document. */
    bool inKit = true;
    /** The project document also carries it under kit.json's name (see above). */
    bool bothForms = false;
    /** Automatable: the host parameter's name after the record's prefix ("Volume" -> "Pad 1 Volume"). */
    std::string_view hostName = {};
    Display display = Display::none;
    /** Words of an enumeration field (its value is the index; an unknown word reads as the first). */
    Words words = {};
    /** Default of a text field. */
    std::string_view textDefault = {};
    /** Numbers, switches (0/1) and enumerations (the index), as double. */
    double (*get) (const Record&) = nullptr;
    void (*set) (Record&, double) = nullptr;
    /** Text fields. */
    std::string (*getText) (const Record&) = nullptr;
    void (*setText) (Record&, const std::string&) = nullptr;
    /** Fields stored as a float atomic: the atomic itself (a host writes it from any thread). */
    std::atomic<float>* (*atomic) (Record&) = nullptr;

    bool isText() const noexcept { return spec.kind == values::Kind::text; }
    bool automatable() const noexcept { return display != Display::none; }
    std::string_view kitKey() const noexcept { return spec.altKey.empty() ? spec.key : spec.altKey; }
};

namespace detail
{
    template <typename T>
    struct IsAtomic : std::false_type
    {
    };
    template <typename T>
    struct IsAtomic<std::atomic<T>> : std::true_type
    {
    };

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
        if constexpr (IsAtomic<T>::value)
            return toDouble (v.load (std::memory_order_relaxed));
        else if constexpr (std::is_enum_v<T>)
            return (double) (int) v;
        else
            return (double) v;
    }

    template <typename T>
    void fromDouble (T& member, double v) noexcept
    {
        if constexpr (IsAtomic<T>::value)
        {
            typename T::value_type plain {};
            fromDouble (plain, v);
            member.store (plain, std::memory_order_relaxed);
        }
        else if constexpr (std::is_same_v<T, bool>)
            member = v >= 0.5;
        else if constexpr (std::is_enum_v<T>)
            member = (T) (int) v;
        else
            member = (T) v;
    }

    template <typename R, auto... Path>
    constexpr void bind (Field<R>& f)
    {
        using Member = std::remove_cvref_t<decltype (at<Path...> (std::declval<R&>()))>;
        if constexpr (std::is_same_v<Member, std::string>)
        {
            f.getText = [] (const R& r) { return at<Path...> (r); };
            f.setText = [] (R& r, const std::string& v) { at<Path...> (r) = v; };
        }
        else
        {
            f.get = [] (const R& r) { return toDouble (at<Path...> (r)); };
            f.set = [] (R& r, double v) { fromDouble (at<Path...> (r), v); };
            if constexpr (std::is_same_v<Member, std::atomic<float>>)
                f.atomic = [] (R& r) { return &at<Path...> (r); };
        }
    }

    template <typename M>
    struct RecordOf;
    template <typename C, typename T>
    struct RecordOf<T C::*>
    {
        using type = C;
    };
} // namespace detail

namespace detail
{
    template <auto... Path>
    struct FirstRecord;
    template <auto First, auto... Rest>
    struct FirstRecord<First, Rest...>
    {
        using type = typename RecordOf<decltype (First)>::type;
    };
} // namespace detail

/** The record a chain of member pointers starts in. */
template <auto... Path>
using RecordOf = typename detail::FirstRecord<Path...>::type;

/**
    A field at the member `Path...` (one member pointer, or a chain into nested structs). Start
    from a value spec and refine with the setters below, e.g.
    `field<&PadParams::volume> ({ G::pad, "volume", "", 0, 1, 1, "", K::real32 }).host ("Volume")`.
*/
template <auto... Path>
struct FieldBuilder
{
    using R = RecordOf<Path...>;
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
    FieldBuilder<Path...> b;
    b.f.spec = spec;
    detail::bind<RecordOf<Path...>, Path...> (b.f);
    return b;
}

/** Sets every field of `record` to its default. */
template <typename R, typename List>
void applyDefaults (R& record, const List& list)
{
    for (const auto& f : list)
    {
        if (f.isText())
            f.setText (record, std::string (f.textDefault));
        else
            f.set (record, f.spec.def);
    }
}

template <typename R, typename List>
R defaults (const List& list)
{
    R record;
    applyDefaults (record, list);
    return record;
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

// Non-template work on one field's value, shared by every record (Fields.cpp).
namespace json
{
    /** A field's value as the document writes it (floats widened to double). */
    nlohmann::json valueOf (const values::ValueSpec& spec, Words words, double number, const std::string* text);
    /** Sets `value` at the dotted `path` of the object `target`, making the objects on the way. */
    void put (nlohmann::json& target, std::string_view path, nlohmann::json value);
    /**
        The value at `path`, or nullptr when absent. Strict: an object on the way that is not an
        object throws. Lenient (`where` non-null): it warns and answers nullptr.
    */
    const nlohmann::json* lookUp (const nlohmann::json& obj, std::string_view path, const std::string* where);
    /** Lenient reading: one warning for each object on the way to `paths` that is not an object. */
    void warnAboutObjects (const nlohmann::json& obj, std::span<const std::string_view> paths, const std::string& where);
    /**
        Reads one present value: a number clamped to the spec's range, a switch, a word's index,
        or text into `text`. Strict: a wrong type throws. Lenient: warns and answers false.
    */
    bool read (const nlohmann::json& v, const values::ValueSpec& spec, Words words, double current, double& number,
               std::string& text, const std::string* where);
} // namespace json

/** Which document a record is written to or read from. */
enum class Form
{
    project, // the project state: every field, under its project key (and kit.json's as well where marked)
    kit,     // kit.json: the fields in kit.json, under their kit keys
};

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
    Reads the fields present in `source`: `current (i)` gives field i's value before reading (what
    an absent key keeps, and what a non-finite number falls back to), `store (i, number, text)`
    takes a value read. Project form (`where` null): strict, a wrong type throws, which aborts a
    restore; a field in both forms is read under its short key first, so kit.json's form wins.
    Kit form (`where` names the entry in warnings): lenient, a wrong type is warned about and
    keeps the value.
*/
template <typename List, typename Current, typename Store>
void readEach (const nlohmann::json& source, const List& list, Form form, const std::string* where, Current&& current,
               Store&& store)
{
    if (where != nullptr)
    {
        std::array<std::string_view, 64> paths {};
        size_t n = 0;
        for (const auto& f : list)
            if (f.inKit && n < paths.size())
                paths[n++] = f.kitKey();
        json::warnAboutObjects (source, std::span (paths.data(), n), *where);
    }
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& f = list[i];
        const auto readAt = [&] (std::string_view path) {
            const auto* v = json::lookUp (source, path, where);
            double number = 0.0;
            std::string text;
            if (v != nullptr && json::read (*v, f.spec, f.words, f.isText() ? 0.0 : current (i), number, text, where))
                store (i, number, text);
        };
        if (form == Form::project)
        {
            readAt (f.spec.key);
            if (f.bothForms)
                readAt (f.kitKey());
        }
        else if (f.inKit)
            readAt (f.kitKey());
    }
}

/** readEach over a record: the present fields replace the record's values. */
template <typename R, typename List>
void read (const nlohmann::json& source, R& record, const List& list, Form form, const std::string* where = nullptr)
{
    readEach (
        source, list, form, where, [&] (size_t i) { return list[i].get (record); },
        [&] (size_t i, double number, const std::string& text) {
            if (list[i].isText())
                list[i].setText (record, text);
            else
                list[i].set (record, number);
        });
}

/**
    A record's numbers (switches and words as their index) by field, for records that cannot be
    copied (atomics): read a document into them first, install them later in one go.
*/
template <typename R, size_t N>
struct Values
{
    std::array<double, N> at {};

    /** The defaults. */
    explicit Values (const std::array<Field<R>, N>& list)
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

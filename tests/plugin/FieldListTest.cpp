#include "StateTestSupport.h"
#include "engine/drums/KitDocument.h"
#include "engine/drums/PadFields.h"
#include "engine/slicer/SliceFields.h"
#include "plugin/QoraPlugin.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using qora::QoraPlugin;
using Json = nlohmann::json;
namespace fields = qora::fields;
namespace values = qora::values;

namespace
{
/** The value at a dotted path of a document, or null. */
Json at (const Json& doc, std::string_view path)
{
    const Json* j = &doc;
    while (! path.empty())
    {
        const auto dot = path.find ('.');
        const auto part = std::string (path.substr (0, dot));
        if (! j->is_object() || ! j->contains (part))
            return nullptr;
        j = &(*j)[part];
        path = dot == std::string_view::npos ? std::string_view() : path.substr (dot + 1);
    }
    return *j;
}

/** A field's default as a document writes it. */
template <typename R>
Json written (const fields::Field<R>& f, const R& record)
{
    const auto text = f.isText() ? f.getText (record) : std::string();
    return fields::json::valueOf (f.spec, f.words, f.isText() ? 0.0 : f.get (record), &text);
}

/** Checks one record: its defaults are the list's (and the value table's), field by field. */
template <typename R, typename List>
void expectDefaults (const R& fresh, const List& list, const char* record)
{
    for (const auto& f : list)
    {
        SCOPED_TRACE (std::string (record) + " " + std::string (f.spec.key));
        if (f.isText())
        {
            EXPECT_EQ (f.getText (fresh), std::string (f.textDefault));
            continue;
        }
        const double expected = f.spec.kind == values::Kind::real32 ? (double) (float) f.spec.def : f.spec.def;
        EXPECT_EQ (f.get (fresh), expected);
        if (values::isNumber (f.spec.kind))
        {
            const auto* table = values::find (f.spec.group, f.spec.key);
            ASSERT_NE (table, nullptr);
            EXPECT_EQ (table->def, f.spec.def);
            EXPECT_EQ (table->min, f.spec.min);
            EXPECT_EQ (table->max, f.spec.max);
        }
    }
}

/** A value of the field that is not its default (and within its range). */
template <typename R>
void setOther (const fields::Field<R>& f, R& record)
{
    if (f.isText())
        return f.setText (record, "Other");
    switch (f.spec.kind)
    {
        case values::Kind::flag: return f.set (record, 1.0 - f.spec.def);
        case values::Kind::word: return f.set (record, (double) (f.words.size() - 1));
        default: return f.set (record, f.spec.def == f.spec.max ? f.spec.min : f.spec.max);
    }
}
} // namespace

// Struct defaults, the value table, a fresh project's saved document and a fresh kit.json entry
// agree field by field, for every record.
TEST (FieldList, DefaultsAgreeInTheStructTheTableTheProjectAndKitJson)
{
    expectDefaults (qora::PadParams(), qora::padFields::list, "pad");
    expectDefaults (qora::SliceParams(), qora::sliceFields::list, "slice");
    expectDefaults (qora::PatternStep(), qora::stepFields::list, "step");
    expectDefaults (qora::ProjectInfo(), qora::projectFields::list, "project");
    expectDefaults (qora::SlicerSection(), qora::slicerFields::list, "slicer");

    QoraPlugin p;
    expectDefaults (p.drumEngine.bus, qora::busFields::list, "bus");

    // A fresh project: each pad as the kit's defaults give it (its own name and note), the rest
    // at the fields' defaults; the bus, the project, the slicer and its steps likewise.
    const auto doc = Json::parse (qora::test::saveText (p));
    for (int pad = 0; pad < 16; ++pad)
    {
        const auto own = qora::DrumKit::defaultParams (pad);
        for (const auto& f : qora::padFields::list)
        {
            SCOPED_TRACE ("pad " + std::to_string (pad) + " " + std::string (f.spec.key));
            EXPECT_EQ (at (doc["drums"][(size_t) pad], f.spec.key), written (f, own));
            if (f.spec.key != "name" && f.spec.key != "midi_note")
            {
                EXPECT_EQ (written (f, own), written (f, qora::PadParams()));
            }
        }
    }
    for (const auto& f : qora::busFields::list)
        EXPECT_EQ (at (doc["bus"], f.spec.key), written (f, p.drumEngine.bus)) << f.spec.key;
    for (const auto& f : qora::projectFields::list)
        EXPECT_EQ (at (doc["project"], f.spec.key), written (f, qora::ProjectInfo())) << f.spec.key;
    for (const auto& f : qora::slicerFields::list)
        EXPECT_EQ (at (doc["slicer"], f.spec.key), written (f, qora::SlicerSection())) << f.spec.key;
    for (const auto& f : qora::stepFields::list)
        EXPECT_EQ (at (doc["slicer"]["banks"][0][0][0], f.spec.key), written (f, qora::PatternStep())) << f.spec.key;

    // A fresh kit.json entry: every field kit.json carries, under its kit.json name.
    const qora::PadParams fresh;
    const auto entry = qora::kitDocument::padToJson (0, fresh, {});
    for (const auto& f : qora::padFields::list)
        if (f.inKit)
        {
            EXPECT_EQ (at (entry, f.kitKey()), written (f, fresh)) << f.kitKey();
        }
}

// Adding a field is a change in one place: every field of the pad's list, whatever it is, is
// saved and restored with the project, written to and read from kit.json when it belongs
// there, taken back by undo, and seen by the host when it is automatable.
TEST (FieldList, EveryPadFieldReachesTheDocumentsUndoAndTheHost)
{
    for (const auto& f : qora::padFields::list)
    {
        SCOPED_TRACE (std::string (f.spec.key));
        QoraPlugin p;
        p.history.rebase();
        auto params = p.drumEngine.kit.getPad (0).getParams();
        const auto before = written (f, params);
        setOther (f, params);
        const auto changed = written (f, params);
        ASSERT_NE (changed, before);
        p.drumEngine.kit.getPad (0).setParams (params);

        // The project document, through a restore into another instance.
        const auto doc = Json::parse (qora::test::saveText (p));
        EXPECT_EQ (at (doc["drums"][0], f.spec.key), changed);
        QoraPlugin other;
        qora::test::restoreJson (other, doc);
        EXPECT_EQ (written (f, other.drumEngine.kit.getPad (0).getParams()), changed);

        // kit.json.
        if (f.inKit)
        {
            const auto entry = qora::kitDocument::padToJson (0, params, {});
            qora::PadParams read;
            qora::kitDocument::readPad (entry, read, "pads[0]");
            EXPECT_EQ (written (f, read), changed);
        }

        // The host.
        if (f.automatable())
        {
            auto* host = p.hostParameters.pad (0, juce::String (std::string (f.hostName)));
            ASSERT_NE (host, nullptr);
            EXPECT_NEAR (host->getPlain(), f.get (params), 1e-6);
        }

        // Undo.
        ASSERT_TRUE (p.history.commit());
        ASSERT_TRUE (p.history.undo());
        EXPECT_EQ (written (f, p.drumEngine.kit.getPad (0).getParams()), before);
    }
}

// Saving a chart changed in the program over its old part: the chart-type group becomes the
// model's (options, series and items in the order the schema gives the new group), the axes follow
// when the new type needs others, the 3-D view comes or goes, and everything else of the old part
// (legend, data labels, text properties, series formats) is copied as it stood.
#include <cstring>
#include <string>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/fileio/chartparts/ChartPartNew.h"
#include "workbook/fileio/chartparts/ChartPartUpdate.h"
#include "workbook/fileio/chartparts/ChartPartWrite.h"
#include "workbook/base/WBuf.h"
#include "workbook/fileio/XmlQuery.h"

namespace {

bool ChartRewriteOneOf(const XmlToken& t, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (ChartUpdateTagIs(t, name)) return true;
    return false;
}

// The children a series of the model's type may hold (data sources are renamed, not dropped).
const char* const* ChartRewriteSeriesChildren(const ChartModel* model) {
    // Each list ends in nullptr, so it can be walked without a count, and being static it stays
    // valid after the return. Scatter shares the line list; a type outside the cases below gets
    // nullptr instead of a list.
    static const char* const kBar[] = {"c:idx",     "c:order",   "c:tx",       "c:spPr", "c:invertIfNegative",
                                       "c:pictureOptions", "c:dPt", "c:dLbls", "c:trendline", "c:errBars",
                                       "c:shape",   "c:extLst",  nullptr};
    static const char* const kLine[] = {"c:idx",  "c:order",     "c:tx",      "c:spPr",  "c:marker", "c:dPt",
                                        "c:dLbls", "c:trendline", "c:errBars", "c:smooth", "c:extLst", nullptr};
    static const char* const kPie[] = {"c:idx", "c:order", "c:tx", "c:spPr", "c:explosion", "c:dPt", "c:dLbls",
                                       "c:extLst", nullptr};
    static const char* const kArea[] = {"c:idx",  "c:order",     "c:tx",      "c:spPr",   "c:pictureOptions",
                                        "c:dPt",  "c:dLbls",     "c:trendline", "c:errBars", "c:extLst", nullptr};
    switch (model->type) {
    case kChartBar: return kBar;
    case kChartLine:
    case kChartScatter: return kLine;
    case kChartPie: return kPie;
    case kChartArea: return kArea;
    default: return nullptr;
    }
}

// State that one rewrite carries from the chart-type group to the axes. Group() decides whether
// the old axes can stay, and PlotArea() and Axes() act on it, so the group has to be met before
// the first axis, which is the order the schema gives a plot area.
struct ChartRewrite {
    ChartUpdater* u;
    bool compatible = false; // the old axes (category and value) serve the new type
    std::string axisIds;     // the new group's c:axId run when the old axes are kept
    // 0 means that no series axis has to be added.
    uint32_t seriesAxisId = 0;
    // Set only after a group was really rewritten, so a group that was passed over unchanged does
    // not cause the next one to be dropped.
    bool groupDone = false;
    bool axesWritten = false;
    uint32_t axisIndex = 0;

    // The start offset is taken before the skip because the reader's token moves on with it.
    // Replacing the range with an empty string leaves the element out of the new part.
    QelError Drop() {
        const uint32_t start = u->reader.token.startOffset;
        uint32_t end = 0;
        if (QelError e = u->SkipElement(&end)) return e;
        return u->Replace(start, end, std::string());
    }
    // Takes the element out as Drop() does, but keeps its old bytes in the slot so that they can
    // be written again unchanged at another place.
    QelError Capture(std::string* slot) {
        const uint32_t start = u->reader.token.startOffset;
        uint32_t end = 0;
        if (QelError e = u->SkipElement(&end)) return e;
        slot->assign(reinterpret_cast<const char*>(u->bytes) + start, end - start);
        return u->Replace(start, end, std::string());
    }

    // Old series are updated where they stand, while the other children are captured or dropped.
    // What was captured goes out after the last series, because series the old group lacked must
    // still come before the data labels, the gap width and the axis ids.
    QelError Group(const ChartTypeElement* old) {
        ChartModel* m = u->model;
        const char* element = ChartNewGroupElement(m);
        XmlToken& t = u->reader.token;
        if (!element) {
            uint32_t end = 0;
            return u->SkipElement(&end);
        }
        // Bar, line and area groups share a category and a value axis, so a bar chart turned into
        // a line chart can keep its axes, while a change to pie or scatter cannot. The answer is
        // provisional: the count of axis ids below can still withdraw it.
        const bool oldAxes = old->type == kChartBar || old->type == kChartLine || old->type == kChartArea;
        const bool newAxes = m->type == kChartBar || m->type == kChartLine || m->type == kChartArea;
        compatible = oldAxes && newAxes;
        const uint32_t start = t.startOffset;
        if (QelError e = u->CopyTo(start)) return e;
        if (QelError e = u->Put(std::string("<") + element + ">" + ChartNewLeadingOptions(m))) return e;
        // The new start tag is already out, so copying resumes behind the old one.
        u->copied = t.endOffset;
        // Emptied so that the search for missing series below sees only the numbers recorded for
        // this group.
        u->written.clear();
        ChartNewKept kept;
        std::string oldIds;
        uint32_t idsKept = 0, largest = 0;
        if (t.kind == kXmlTokenStartTag) {
            // Saved as a value because t refers to the reader's own token, which changes with each
            // Next().
            const int32_t depth = t.depth;
            for (;;) {
                if (QelError e = u->Next()) return e;
                if (ChartUpdateAtEnd(t, depth)) break;
                if (t.depth != depth + 1 || (t.kind != kXmlTokenStartTag && t.kind != kXmlTokenEmptyElement)) continue;
                QelError e = kQelOk;
                if (ChartUpdateTagIs(t, "c:ser")) {
                    if ((e = u->CopyTo(t.startOffset)) == kQelOk) e = u->UpdateSeries();
                } else if (ChartUpdateTagIs(t, "c:dLbls")) {
                    e = Capture(&kept.dataLabels);
                } else if (ChartUpdateTagIs(t, "c:gapWidth")) {
                    std::string gap;
                    e = Capture(&gap);
                    // The element leaves its old place in either case, but the width is passed on
                    // only if it came from a bar group.
                    if (old->type == kChartBar) kept.gapWidth = gap;
                } else if (ChartUpdateTagIs(t, "c:hiLowLines")) {
                    // Kept when the model keeps the feature, never written twice.
                    e = Capture(&kept.hiLowLines);
                } else if (ChartUpdateTagIs(t, "c:upDownBars")) {
                    e = Capture(&kept.upDownBars);
                } else if (ChartUpdateTagIs(t, "c:firstSliceAng")) {
                    e = Capture(&kept.firstSliceAng);
                } else if (ChartUpdateTagIs(t, "c:axId")) {
                    int32_t id = 0;
                    (void)XmlElementGetIntAttribute(&t, "val", &id);
                    std::string raw;
                    e = Capture(&raw);
                    // Only the category and value axes' ids: an id of 0 names no axis.
                    if (id > 0 && idsKept < 2) {
                        oldIds += raw;
                        ++idsKept;
                    }
                    // The ids that are not kept count too, so largest + 1 differs from each
                    // positive id of the old group. With 111 and 112 a new series axis gets 113.
                    if (id > 0 && uint32_t(id) > largest) largest = uint32_t(id);
                } else {
                    // The options of the new group are written from the model before and after the
                    // series; an old one left here could appear twice or be an element the new
                    // type does not allow.
                    e = Drop();
                }
                if (e) return e;
            }
        }
        // For a group with content these offsets belong to its end tag: what stands before the tag
        // is copied now, and the tag itself is passed over at the end because the element name may
        // have changed.
        const uint32_t end = t.endOffset;
        if (QelError e = u->CopyTo(t.startOffset)) return e;
        // Series the model has and the old group had not.
        for (uint32_t i = 0; i < m->series.count; ++i) {
            ChartSeries* series = ChartGetSeries(m, i);
            bool there = false;
            // Series are matched by number and not by position, so one that moved within the model
            // is not written a second time.
            for (uint32_t n : u->written) there |= n == series->number;
            if (!there)
                if (QelError e = ChartNewWriteSeries(u->out, m, u->sheet, series, i)) return e;
        }
        // Both ids are needed to keep the axes. With fewer, kept.axisIds stays empty and
        // compatible is cleared, so PlotArea() drops the old axes and Axes() writes a new set.
        if (compatible && idsKept == 2) {
            kept.axisIds = oldIds;
            if (m->type == kChartLine && (m->flags & kChart3D) && !(m->flags & kChartHighLow)) {
                seriesAxisId = largest + 1;
                kept.axisIds += "<c:axId val=\"" + std::to_string(seriesAxisId) + "\"/>";
            }
        } else {
            compatible = false;
        }
        if (!(m->flags & kChartHighLow)) kept.hiLowLines.clear();
        if (!m->upDownBars) kept.upDownBars.clear();
        if (QelError e = u->Put(ChartNewTrailingItems(m, kept) + "</" + element + ">")) return e;
        u->copied = end;
        groupDone = true;
        return kQelOk;
    }

    // Called at the first plot-area child that follows the axes and again at the end tag; the
    // first call does the work and later ones return at once. By then the kept axes have been
    // passed, so the copy brings them out ahead of an added series axis.
    QelError Axes() {
        if (axesWritten) return kQelOk;
        axesWritten = true;
        if (QelError e = u->CopyTo(u->reader.token.startOffset)) return e;
        if (!compatible) return ChartNewWriteAxes(u->out, u->model, u->sheet);
        if (!seriesAxisId) return kQelOk;
        // The series axis a 3-D line group names, crossing the value axis.
        return u->Put("<c:serAx><c:axId val=\"" + std::to_string(seriesAxisId) +
                      "\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"1\"/>"
                      "<c:axPos val=\"b\"/><c:majorTickMark val=\"out\"/><c:minorTickMark val=\"none\"/>"
                      "<c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"" +
                      std::to_string(seriesAxisId - 1) + "\"/><c:crosses val=\"autoZero\"/></c:serAx>");
    }

    // Walks the children in schema order: layout, groups, axes, then the rest. dropShape is true
    // when this save adds the 3-D view, so a chart that already had one keeps its c:spPr.
    QelError PlotArea(bool dropShape) {
        XmlToken& t = u->reader.token;
        if (t.kind != kXmlTokenStartTag) return kQelOk;
        const int32_t depth = t.depth;
        for (;;) {
            if (QelError e = u->Next()) return e;
            if (ChartUpdateAtEnd(t, depth)) return Axes();
            if (t.depth != depth + 1 || (t.kind != kXmlTokenStartTag && t.kind != kXmlTokenEmptyElement)) continue;
            QelError e = kQelOk;
            // Needs its own branch: the last one would call Axes() and put the axes ahead of the
            // chart-type group.
            if (ChartUpdateTagIs(t, "c:layout")) {
                uint32_t end = 0;
                e = u->SkipElement(&end);
            } else if (const ChartTypeElement* row = ChartTypeElementFind(t.text)) {
                // A plot area of several groups becomes one group of the model's type.
                e = groupDone ? Drop() : Group(row);
            } else if (ChartRewriteOneOf(t, {"c:catAx", "c:valAx", "c:dateAx", "c:serAx"})) {
                // An old series axis goes even when the other axes stay, since Axes() writes a new
                // one with a new id where the group names it.
                if (!compatible || ChartUpdateTagIs(t, "c:serAx")) {
                    e = Drop();
                } else {
                    // Kept axes are paired with the model's by position; those beyond the model's
                    // count are updated with nullptr.
                    ChartAxis* axis = axisIndex < u->model->axes.count
                                          ? static_cast<ChartAxis*>(ChunkArrayAt(&u->model->axes, axisIndex))
                                          : nullptr;
                    ++axisIndex;
                    e = u->UpdateAxis(axis);
                }
            } else {
                // Elements such as c:dTable and c:spPr follow the axes in the schema, so the first
                // of them marks the last place where axes can still be written.
                if ((e = Axes()) != kQelOk) return e;
                if (dropShape && ChartUpdateTagIs(t, "c:spPr")) e = Drop();
                else {
                    uint32_t end = 0;
                    e = u->SkipElement(&end);
                }
            }
            if (e) return e;
        }
    }
};

} // namespace

// Expects the reader on the start tag of the element whose children it walks, and returns once the
// reader stands on the matching end tag.
QelError ChartPartRewriteChart(ChartUpdater* u) {
    ChartModel* m = u->model;
    XmlToken& t = u->reader.token;
    const int32_t depth = t.depth;
    const bool threeD = m->flags & kChart3D;
    const bool wantTitle = (m->title.text && m->title.text[0]) || m->title.hasFormula;
    bool titleDone = false, view3D = false, inserted = false;
    // Has to be set before the walk reaches the plot area, where Group() calls UpdateSeries().
    u->seriesChildren = ChartRewriteSeriesChildren(m);
    ChartRewrite rewrite{u};
    for (;;) {
        if (QelError e = u->Next()) return e;
        const bool end = ChartUpdateAtEnd(t, depth);
        // The end tag is let through as well, so a chart without children still gets its new
        // title.
        if (!end && (t.depth != depth + 1 || (t.kind != kXmlTokenStartTag && t.kind != kXmlTokenEmptyElement)))
            continue;
        QelError e = kQelOk;
        if (!end && ChartUpdateTagIs(t, "c:title")) {
            titleDone = true;
            if ((e = u->UpdateTitle(&m->title)) != kQelOk) return e;
            continue;
        }
        // The title comes first in a chart: a new one goes before whatever comes first.
        if (!titleDone) {
            // Set even when no title is wanted, so the insertion is considered once, at the first
            // child that is not a title.
            titleDone = true;
            if (wantTitle) {
                if ((e = u->CopyTo(t.startOffset)) != kQelOk) return e;
                if ((e = ChartWriteText(u->out, u->sheet, &m->title, m->title.hasFormula ? &m->title.formula : nullptr,
                                        true)) != kQelOk)
                    return e;
            }
        }
        if (end) return kQelOk;
        if (ChartUpdateTagIs(t, "c:autoTitleDeleted") && wantTitle) {
            e = rewrite.Drop(); // the chart has a title now
        } else if (ChartUpdateTagIs(t, "c:view3D")) {
            view3D = true;
            if (threeD) {
                uint32_t stop = 0;
                e = u->SkipElement(&stop);
            } else {
                e = rewrite.Drop();
            }
        } else if (ChartRewriteOneOf(t, {"c:floor", "c:sideWall", "c:backWall", "c:plotArea"})) {
            // The schema puts c:view3D ahead of the floor, the walls and the plot area, so the
            // first of these met without a view is where the missing one goes. In a 2-D chart made
            // 3-D that is usually c:plotArea, and the inserted flag then makes PlotArea() drop its
            // shape properties.
            if (threeD && !view3D) {
                view3D = inserted = true;
                if ((e = u->CopyTo(t.startOffset)) == kQelOk) e = u->Put(ChartNewView3D(m));
            }
            if (e == kQelOk) {
                // A 2-D plot area's shape properties do not carry over into the 3-D view.
                if (ChartUpdateTagIs(t, "c:plotArea")) e = rewrite.PlotArea(inserted);
                else {
                    uint32_t stop = 0;
                    e = u->SkipElement(&stop);
                }
            }
        } else {
            uint32_t stop = 0;
            e = u->SkipElement(&stop);
        }
        if (e) return e;
    }
}

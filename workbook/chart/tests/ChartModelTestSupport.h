// Chart models made by hand for the layer's rules: series of numbers, whole numbers, texts and empty
// values, axes with their scale settings, and a layer that reads the model with a plot rectangle
// and scales set as a test needs them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/chart/ChartLayer.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/chart/tests/ChartTestBook.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"

// One cached value: a double, a whole number, a text or an empty cell.
struct ChartTestValue {
    uint32_t type;
    double number;
    const char16_t* text;
};
inline ChartTestValue CtNum(double v) {
    return {kValueNumber, v, nullptr};
}
inline ChartTestValue CtInt(int32_t v) {
    return {kValueInt, double(v), nullptr};
}
inline ChartTestValue CtText(const char16_t* t) {
    return {kValueText, 0, t};
}
inline ChartTestValue CtEmpty() {
    return {kValueEmpty, 0, nullptr};
}
inline std::vector<ChartTestValue> CtNums(std::initializer_list<double> values) {
    std::vector<ChartTestValue> out;
    for (double v : values)
        out.push_back(CtNum(v));
    return out;
}

class ChartTestModel {
public:
    ChartTestModel(const EngineHost* host, uint32_t type, uint8_t flags = 0) {
        ChartInit(&model, host);
        model.type = type;
        model.flags = flags;
        model.flags |= kChartNotLinked; // the values below are what is drawn, no cells behind them
        if (type == kChartBar)
            model.option2 = 150;
    }
    ~ChartTestModel() { ChartFree(&model); }
    ChartTestModel(const ChartTestModel&) = delete;
    ChartTestModel& operator=(const ChartTestModel&) = delete;

    ChartSeries* AddSeries(const std::vector<ChartTestValue>& values,
                           const std::vector<ChartTestValue>& categories = {},
                           const char16_t* name = nullptr) {
        ChartSeries series;
        ChartSeriesInit(&series, &model.host->allocator);
        series.number = model.series.count;
        series.lineMark = model.type == kChartLine || model.type == kChartScatter ? 1 : 0;
        if (name)
            series.name.text = WStrDup(name);
        Fill(&series, kChartValues, values);
        if (!categories.empty())
            Fill(&series, kChartCategories, categories);
        EXPECT_EQ(ChunkArrayInsertAt(&model.series, model.series.count, &series), kQelOk);
        return ChartGetSeries(&model, model.series.count - 1);
    }
    // Present, automatic scale, major tick marks outside and labels shown, as the wizard makes them.
    ChartAxis* AddAxis(uint32_t type) {
        ChartAxis axis{};
        axis.type = type;
        axis.flags = kChartAxisPresent;
        axis.scaleFlags = 0x1F;
        axis.line.flags = kChartFormatAuto;
        axis.line.weight = 1;
        axis.tickFlags = 0x18;
        EXPECT_EQ(ChunkArrayInsertAt(&model.axes, model.axes.count, &axis), kQelOk);
        return ChartFindAxis(&model, type);
    }
    void AddAxes() {
        AddAxis(kChartAxisCategory);
        AddAxis(kChartAxisValue);
    }

    ChartModel model;

    // Replaces (or adds) the series' list of the kind.
    static void Fill(ChartSeries* series, uint32_t kind, const std::vector<ChartTestValue>& values) {
        if (ChartValueList* old = ChartSeriesFindValueList(series, kind)) {
            for (uint32_t i = 0; i < old->values.count; ++i)
                ValueFree(static_cast<Value*>(ChunkArrayAt(&old->values, i)));
            ChunkArrayFree(&old->values);
            for (uint32_t i = 0; i < series->valueLists.count; ++i)
                if (static_cast<ChartValueList*>(ChunkArrayAt(&series->valueLists, i)) == old) {
                    ChunkArrayRemoveAt(&series->valueLists, i);
                    break;
                }
        }
        ChartValueList* list = ChartSeriesAddValueList(series, kind);
        ASSERT_NE(list, nullptr);
        for (const ChartTestValue& v : values) {
            Value value{};
            value.type = v.type;
            if (v.type == kValueNumber)
                value.number = v.number;
            else if (v.type == kValueInt)
                value.integer = int32_t(v.number);
            else if (v.type == kValueText)
                value.text = WStrDup(v.text);
            ASSERT_EQ(ChunkArrayInsertAt(&list->values, list->values.count, &value), kQelOk);
        }
    }
};

// A layer over a model, without a canvas: plot, inner rectangle and scales as given.
inline void ChartTestLayerOver(ChartLayer* layer, ChartModel* model, CanvasRect plot = {40, 20, 200, 200}) {
    ChartLayerInit(layer);
    layer->model = model;
    layer->loaded = 1;
    layer->plot = plot;
    layer->inner = plot;
}

inline std::string ChartTestWide(const WCHAR* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

constexpr double kChartTestNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kChartTestInf = std::numeric_limits<double>::infinity();

// The graph window inside the shell: opened from the main window's "IVUS Graphs" button
// over a fixture database (filled by the sqlite3 tool) with circle contours on analysed
// frames 0, 1 and 3. The workbook is read back by openpyxl, the bitmaps by OpenCV.
// Screenshots: build/.../screenshots/graph-window.png and graph-sheet.png.
#include "reconstruction/ui/graph.h"

#include "reconstruction/core/export_testutil.h"
#include "reconstruction/core/graph_files.h"
#include "reconstruction/core/graph_testutil.h"
#include "card_fixture.h"

#include "app/card_sources.h"
#include "app/child_form.h"
#include "app/child_registry.h"
#include "app/data.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/paths.h"
#include "app/progress.h"
#include "app/prompter.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>

#include <opencv2/imgcodecs.hpp>

#include <map>
#include "study/point_list.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using graph_test::CircleRow;

// The chart numbers of analysed frames 0, 1 and 3.
constexpr double kFrames[] = {1, 2, 4};

QString WallInsert(const char* table, const char* column, const graphs::StoredWallRow& row)
{
    // Builds one SQL insert of a stored wall row for patient 7, with the same point texts in the
    // automatic and the "user" columns. The first arg fills %1 to %3, and each later arg fills the
    // lowest %n still open. For ("innerWall", "innerWall", frame 2) that gives columns innerWallX,
    // innerWallY, userInnerWallX, userInnerWallY and values (7, 2, 12, X, Y, X, Y): the
    // end-diastolic frame is always 10 + frame, matching the main window's EndDiastolicFrames in
    // SetUp.
    return QStringLiteral("INSERT INTO %1(patientID, frame, telodiastolicFrame, %2X, %2Y, user%3X, user%3Y) "
                          "VALUES (7, %4, %5, '%6', '%7', '%6', '%7');\n")
        .arg(QString::fromLatin1(table), QString::fromLatin1(column),
             QString::fromLatin1(column).replace(0, 1, QString::fromLatin1(column).left(1).toUpper()))
        .arg(row.frame)
        .arg(10 + row.frame)
        .arg(QString::fromStdString(PointListTexts(row.points).first),
             QString::fromStdString(PointListTexts(row.points).second));
}

// The IVUS window as the save sees it: it hands over the contours it holds.
class ContoursForm : public TChildForm, public IvusCardSource {
public:
    // Holds a copy of the snapshot taken when the registry factory runs, so the fixture's contours
    // must be filled before the IVUS window is opened; changes made afterwards are not seen.
    explicit ContoursForm(IvusSnapshot s) : TChildForm("IVUSForm", "IVUS", QSize(400, 300)), contours(std::move(s)) {}
    IvusSnapshot TakeIvusSnapshot() const override { return contours; }
    IvusSnapshot contours;
};

// Each test gets a database with patients 7 and 8 (only 7 has an ivus row), walls on frames 0, 1
// and 3 of patient 7, a main window built over a registry with the real graph factory and a
// stubbed IVUS window, and the two file choosers replaced by recorders.
class GraphWindow : public CardDatabaseTest {
protected:
    void SetUp() override
    {
        CardDatabaseTest::SetUp();
        // A failed database setup leaves nothing to build on, so the rest of SetUp is skipped.
        if (HasFatalFailure())
            return;
        // The choosers are process-wide; keeping the previous ones lets TearDown put them back, so
        // no later test calls lambdas that capture this destroyed fixture.
        savedSave = TGraphForm::SaveDialog();
        savedFolder = TGraphForm::FolderBrowser();
        // Records "caption|proposed|filter" for each call and returns whatever `answer` holds; an
        // empty answer is what the tests use as a cancelled dialog.
        TGraphForm::SaveDialog() = [this](QWidget*, const QString& caption, const QString& proposed,
                                          const QString& filter) {
            dialogs << caption + QLatin1Char('|') + proposed + QLatin1Char('|') + filter;
            return answer;
        };
        TGraphForm::FolderBrowser() = [this](QWidget*, const QString& caption) {
            dialogs << caption;
            return answer;
        };
        Sql("INSERT INTO patient(code, surname, name, pixelSpacing) VALUES (7, 'Doe', 'John', 0.1);"
            "INSERT INTO patient(code, surname, name, pixelSpacing) VALUES (8, 'Roe', 'Jane', 0.1);"
            "INSERT INTO ivus(patientID, catheterCenterX, catheterCenterY, catheterEdgeX, catheterEdgeY) "
            "VALUES (7, 200, 150, 210, 150);");
        // Rows are inserted out of frame order, so the ascending frame order the charts test
        // expects comes from the window and not from insertion order.
        for (int k : {3, 0, 1}) {
            // With pixel spacing 0.1, frame 0 has an outer radius of 80 px (8 mm) and an inner
            // radius of 50 px (5 mm), so the wall is 3 mm; the sheet checks near the end of the
            // first test rely on these numbers.
            const double cx = 200.3 + 15 * k, cy = 150.6 + 5 * k;
            AddWalls(CircleRow(k, cx, cy, 80 + 2 * k, 160), CircleRow(k, cx, cy, 50 - k, 100));
        }

        ChildWindowRegistry registry;
        registry.Register(ChildWindow::Graphs, CreateGraphForm);
        // The lambda reads `contours` only when the IVUS window is created, which is why the
        // rebuild test fills it before pressing the IVUS button.
        registry.Register(ChildWindow::IVUS, [this](const WindowContext&) { return new ContoursForm(contours); });
        MainForm = new TMainForm(registry);
        MainForm->PatientCode = 7;
        MainForm->IVUSFrameCount = 4;
        MainForm->EndDiastolicFrames = {10, 11, 12, 13};
        // Files chosen in the dialogs go to a "chosen" folder under the temporary root, apart from
        // the folder the save dialog proposes.
        output = fs::path(QFile::encodeName(root.path()).toStdString()) / "chosen";
        fs::create_directories(output);
    }

    void TearDown() override
    {
        TGraphForm::SaveDialog() = savedSave;
        TGraphForm::FolderBrowser() = savedFolder;
        CardDatabaseTest::TearDown();
    }

    void AddWalls(const graphs::StoredWallRow& outer, const graphs::StoredWallRow& inner)
    {
        Sql(WallInsert("outerWall", "outerWall", outer) + WallInsert("innerWall", "innerWall", inner));
    }

    // Presses "IVUS Graphs"; records the progress window's text while the window is built.
    TGraphForm* Open()
    {
        // A zero-delay timer fires only once an event loop runs, which here means while the button
        // handler is building the window, so it captures the progress label at that moment; if no
        // progress window exists it records nothing.
        QTimer::singleShot(0, [this] {
            if (ProgressForm)
                progressTexts << ProgressForm->cxLabel1->text();
        });
        MainForm->dxBarLargeButton11Click();
        // Both the progress window and the wait cursor must be gone whether the build succeeded or
        // failed.
        EXPECT_TRUE(ProgressForm.isNull());  // closed on every way out
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        QApplication::processEvents();  // the closing message, when there is one
        // GraphForm is the shared pointer to the graph window; the cast gives null when opening
        // failed.
        return qobject_cast<TGraphForm*>(GraphForm.data());
    }

    // The sheet as numbers, parsed back from the shown texts.
    static std::vector<std::vector<double>> SheetNumbers(const TGraphForm& w)
    {
        std::vector<std::vector<double>> rows;
        // The cells are shown in the system locale, so they are parsed with that same locale; a
        // cell that fails to parse is flagged with its row and column.
        const QLocale locale = QLocale::system();
        for (int r = 0; r < w.cxSpreadSheet1->rowCount(); ++r) {
            std::vector<double> row;
            for (int c = 0; c < w.cxSpreadSheet1->columnCount(); ++c) {
                bool ok = false;
                row.push_back(locale.toDouble(w.cxSpreadSheet1->item(r, c)->text(), &ok));
                EXPECT_TRUE(ok) << r << "," << c;
            }
            rows.push_back(row);
        }
        return rows;
    }

    TGraphForm::SaveFileChooser savedSave;
    TGraphForm::FolderChooser savedFolder;
    fs::path output;
    QString answer;
    QStringList dialogs;
    QStringList progressTexts;
    IvusSnapshot contours;  // what the IVUS window saves
};

TEST_F(GraphWindow, ChartsAndSheetOfTheStoredCard)
{
    EXPECT_TRUE(MainForm->ButtonAvailable(TMainForm::Button::Graphs));
    MainForm->resize(1400, 900);
    MainForm->show();
    TGraphForm* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(prompter.messages.empty()) << prompter.Texts().join("\n").toStdString();
    EXPECT_EQ(progressTexts, QStringList{"Graphs creation in progress"});
    EXPECT_EQ(w->windowTitle(), "IVUS Graphs");
    EXPECT_EQ(w->FrameCount, 4);
    EXPECT_EQ(w->GraphPixelSpacing, 0.1);
    EXPECT_EQ(w->cxPageControl1->tabText(0), "Graphical mode");
    EXPECT_EQ(w->cxPageControl1->tabText(1), "Numerical mode");

    // The same numbers as the measurement of the stored rows, without the window.
    const graphs::GraphData oracle =
        graphs::MeasureFrames(graphs::LoadGraphContours(4, ReadGraphCard(*dm, 7).walls), 0.1);
    const char* titles[] = {"Lumen Radius", "Lumen Diameter", "Vessel Radius", "Vessel Diameter", "Wall Thickness",
                            "Areas"};
    // Charts are laid out in the order of `titles`; the first five are lengths in mm, the sixth is
    // areas in mm^2.
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(titles[i]);
        QChart* chart = w->Charts[i]->chart();
        EXPECT_EQ(w->Charts[i]->objectName(), "Chart" + QString::number(i + 1));
        EXPECT_EQ(chart->title(), titles[i]);
        EXPECT_EQ(static_cast<QValueAxis*>(chart->axes(Qt::Horizontal)[0])->titleText(), "frames");
        EXPECT_EQ(static_cast<QValueAxis*>(chart->axes(Qt::Vertical)[0])->titleText(), i < 5 ? "mm" : "mm^2");
        const QList<QAbstractSeries*> series = chart->series();
        ASSERT_EQ(series.size(), 3);
        const QStringList legend = i < 5 ? QStringList{"Max", "Mean", "Min"} : QStringList{"Vessel", "Wall", "Lumen"};
        // Series colours by position: green, blue, red, for Max/Mean/Min and for Vessel/Wall/Lumen
        // alike.
        const QColor colours[] = {QColor(0, 128, 0), QColor(0, 0, 255), QColor(255, 0, 0)};
        for (int s = 0; s < 3; ++s) {
            auto* line = static_cast<QLineSeries*>(series[s]);
            EXPECT_EQ(line->name(), legend[s]);
            EXPECT_EQ(line->color(), colours[s]);
            // ChartLayouts tells which of the measured series is plotted as series s of chart i.
            const auto& expected = oracle.series[graphs::ChartLayouts()[i].plotted[s].series];
            ASSERT_EQ(line->count(), 3);
            for (int p = 0; p < 3; ++p) {
                // Chart x is the stored frame plus one: stored frames 0, 1 and 3 appear as 1, 2
                // and 4.
                EXPECT_EQ(line->at(p).x(), kFrames[p]);
                EXPECT_EQ(line->at(p).y(), expected[p].y);
            }
        }
        // Every point lies inside the axes' ranges.
        const auto* y = static_cast<QValueAxis*>(chart->axes(Qt::Vertical)[0]);
        // The upper bound is strict: no point may lie on the top of the axis.
        for (QAbstractSeries* s : series)
            for (const QPointF& p : static_cast<QLineSeries*>(s)->points())
                EXPECT_TRUE(p.y() >= y->min() && p.y() < y->max()) << p.y();
        if (i < 5) {
            EXPECT_EQ(y->min(), 0.0);
        }
    }

    // The sheet: the 19 headers, "Frame #" as on the charts, the chart values.
    ASSERT_EQ(w->cxSpreadSheet1->columnCount(), 19);
    for (int c = 0; c < 19; ++c)
        EXPECT_EQ(w->cxSpreadSheet1->horizontalHeaderItem(c)->text(), graphs::SheetHeaders()[c]);
    const auto numbers = SheetNumbers(*w);
    const std::vector<graphs::SheetRow> rows = graphs::SheetRows(oracle.series);
    ASSERT_EQ(numbers.size(), 3u);
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(numbers[r][0], kFrames[r]);
        // Column 0 is the frame number; the other 18 columns are compared with a tolerance of
        // 1e-12, scaled up by the value once it exceeds 1.
        for (int c = 1; c < 19; ++c)
            EXPECT_NEAR(numbers[r][c], rows[r].values[c - 1], 1e-12 * std::max(1.0, rows[r].values[c - 1]));
    }
    // 50 px times 0.1 mm per px gives 5 mm; the vessel gives 80 px, 8 mm; the wall 3 mm.
    EXPECT_NEAR(numbers[0][3], 5.0, 0.05);   // mean lumen radius
    EXPECT_NEAR(numbers[0][6], 8.0, 0.05);   // mean vessel radius
    EXPECT_NEAR(numbers[0][15], 3.0, 0.05);  // mean wall thickness

    const QString dir = QStringLiteral(KESTROVA_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    QApplication::processEvents();
    EXPECT_TRUE(MainForm->grab().toImage().save(dir + "/graph-window.png"));
    w->cxPageControl1->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_TRUE(MainForm->grab().toImage().save(dir + "/graph-sheet.png"));

    // A second press brings the same window forward.
    MainForm->dxBarLargeButton11Click();
    // The second press makes no new window; GraphForm still points at the first one.
    EXPECT_EQ(GraphForm.data(), w);
    // Closing frees it and clears the global.
    QPointer<TGraphForm> watch = w;
    w->close();
    // Closing clears the global at once, but the object itself is only deleted when deferred
    // deletes are processed.
    EXPECT_TRUE(GraphForm.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

TEST_F(GraphWindow, SaveAsXlsxReadBackByOpenpyxl)
{
    TGraphForm* w = Open();
    ASSERT_NE(w, nullptr);
    // The save appends ".xlsx" itself; the workbook is later read from card7.xlsx.
    answer = QString::fromStdString((output / "card7").string());  // no extension typed
    w->dxBarLargeButton2Click();
    // Saving leaves the numerical tab shown.
    EXPECT_EQ(w->cxPageControl1->currentIndex(), 1);
    ASSERT_EQ(dialogs.size(), 1);
    // The proposed file is named after the patient code and placed in the root folder, with "All
    // files" listed first in the filter.
    EXPECT_EQ(dialogs[0], "Save as XLS file|" + QDir(root.path()).filePath("7.xlsx") +
                              "|All files (*.*);;XLSX files (*.xlsx)");
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, Prompter::Kind::InfoDialog);
    EXPECT_EQ(prompter.messages[0].text, "XLS file saved successfully");

    std::string error;
    const auto cells = graph_test::ReadWorkbook(output / "card7.xlsx", &error);
    ASSERT_EQ(error, "");
    // One header row plus one row for each of the three measured frames.
    ASSERT_EQ(cells.size(), 4u);
    for (int c = 0; c < 19; ++c)
        EXPECT_EQ(cells[0][c].value, graphs::SheetHeaders()[c]);
    const auto numbers = SheetNumbers(*w);
    for (size_t r = 0; r < 3; ++r) {
        ASSERT_EQ(cells[r + 1].size(), 19u);
        for (int c = 0; c < 19; ++c) {
            // Every data cell must be stored as a number ("n"), not as text.
            EXPECT_EQ(cells[r + 1][c].type, "n");
            EXPECT_NEAR(std::strtod(cells[r + 1][c].value.c_str(), nullptr), numbers[r][c], 1e-9);
        }
    }

    // Cancel writes nothing; a file that cannot be written is an error, not a success.
    answer.clear();
    prompter.Clear();
    w->dxBarLargeButton2Click();
    EXPECT_TRUE(prompter.messages.empty());
    // The "missing" folder is never created, so writing into it fails; the error text has to name
    // the path.
    answer = QString::fromStdString((output / "missing" / "7.xlsx").string());
    w->dxBarLargeButton2Click();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, Prompter::Kind::Error);
    EXPECT_TRUE(prompter.messages[0].text.contains("missing/7.xlsx")) << prompter.messages[0].text.toStdString();
}

TEST_F(GraphWindow, SaveAsImagesWritesSixBitmaps)
{
    MainForm->resize(1400, 900);
    MainForm->show();
    TGraphForm* w = Open();
    ASSERT_NE(w, nullptr);
    // Starting on the sheet tab shows that saving images switches back to the chart tab before it
    // grabs the charts.
    w->cxPageControl1->setCurrentIndex(1);
    answer = QString::fromStdString(output.string());
    // The second round writes over the six files of the first and still reports success.
    for (int round = 0; round < 2; ++round) {  // the second save overwrites without asking
        prompter.Clear();
        w->dxBarLargeButton1Click();
        EXPECT_EQ(w->cxPageControl1->currentIndex(), 0);
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].kind, Prompter::Kind::InfoDialog);
        EXPECT_EQ(prompter.messages[0].text, "Images saved successfully");
    }
    EXPECT_EQ(dialogs, QStringList({"Select output folder", "Select output folder"}));

    const char* names[] = {"7_LumenRadius.bmp", "7_LumenDiameter.bmp", "7_VesselRadius.bmp",
                           "7_VesselDiameter.bmp", "7_WallThickness.bmp", "7_Areas.bmp"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(names[i]);
        const cv::Mat image = cv::imread((output / names[i]).string(), cv::IMREAD_COLOR);
        ASSERT_FALSE(image.empty());
        // Each bitmap has the size of its chart widget.
        EXPECT_EQ(image.cols, w->Charts[i]->width());
        EXPECT_EQ(image.rows, w->Charts[i]->height());
        // The lines themselves, inside the plot area (the legend markers lie outside).
        const QRect plot = w->Charts[i]->chart()->plotArea().toRect();
        // Only exact line colours are counted; OpenCV stores pixels as B, G, R, so red is (0, 0,
        // 255).
        int red = 0, green = 0, blue = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            for (int x = plot.left(); x <= plot.right(); ++x) {
                const cv::Vec3b p = image.at<cv::Vec3b>(y, x);  // B, G, R
                red += p == cv::Vec3b(0, 0, 255);
                green += p == cv::Vec3b(0, 128, 0);
                blue += p == cv::Vec3b(255, 0, 0);
            }
        EXPECT_GT(red, 20);
        EXPECT_GT(green, 20);
        EXPECT_GT(blue, 20);
    }

    // An unwritable folder is reported, not announced as saved.
    answer = QString::fromStdString((output / "missing").string());
    prompter.Clear();
    w->dxBarLargeButton1Click();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, Prompter::Kind::Error);

    // One image that cannot be written (a folder holds its name): the five good images
    // of the last save stay as they were, and the failure names the file and the reason.
    std::map<std::string, std::string> good;
    for (const char* name : names)
        good[name] = export_test::ReadBytes(output / name);
    fs::remove(output / names[4]);
    fs::create_directory(output / names[4]);
    good.erase(names[4]);
    // Without the resize, rewritten images could match the old bytes and the unchanged check would
    // prove nothing.
    w->resize(w->width() + 40, w->height());  // the charts change size: new images differ
    answer = QString::fromStdString(output.string());
    prompter.Clear();
    w->dxBarLargeButton1Click();
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, Prompter::Kind::Error);
    EXPECT_EQ(prompter.messages[0].text.toStdString(),
              "The following images could not be saved:\n\n" + (output / names[4]).string() + ": Is a directory");
    for (const auto& [name, bytes] : good)
        EXPECT_TRUE(export_test::ReadBytes(output / name) == bytes) << name << " was changed";
}

TEST_F(GraphWindow, NothingToMeasureShowsHeadersOnly)
{
    struct Case {
        const char* what;
        int code;
        int frames;
    };
    // Patient 8 has no ivus row; patient 7 with zero frames has rows, but none of them fall inside
    // the frames.
    for (const Case& c : {Case{"no ivus row", 8, 4}, Case{"no analysed frame", 7, 0}}) {
        SCOPED_TRACE(c.what);
        MainForm->PatientCode = c.code;
        MainForm->IVUSFrameCount = c.frames;
        MainForm->EndDiastolicFrames.clear();
        prompter.Clear();
        progressTexts.clear();
        TGraphForm* w = Open();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(progressTexts, QStringList{"Graphs creation in progress"});
        EXPECT_EQ(w->cxSpreadSheet1->rowCount(), 0);
        // Even an empty sheet keeps all 19 headers; column 18 is the last.
        EXPECT_EQ(w->cxSpreadSheet1->horizontalHeaderItem(18)->text(), "Wall Area (mm^2)");
        for (QChartView* view : w->Charts)
            for (QAbstractSeries* s : view->chart()->series())
                EXPECT_EQ(static_cast<QLineSeries*>(s)->count(), 0);
        // Frame count 0 leaves every stored row outside the frames: said once, not fatal.
        EXPECT_EQ(prompter.messages.size(), c.frames == 0 ? 1u : 0u);
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(GraphWindow, UnreadableFramesAreReportedInOneMessage)
{
    // Six frames, with end-diastolic frames 10 to 15 to match the 10 + frame that WallInsert
    // stores.
    MainForm->IVUSFrameCount = 6;
    MainForm->EndDiastolicFrames = {10, 11, 12, 13, 14, 15};
    // Frame 4: a damaged stored lumen list; frame 2: a small vessel far from the lumen,
    // between two lines of the fan, so no line crosses both walls.
    Sql("INSERT INTO innerWall(patientID, frame, telodiastolicFrame, innerWallX, innerWallY, userInnerWallX, "
        "userInnerWallY) VALUES (7, 4, 14, '120 1x0 -1', '150 160 -1', '', '');");
    Sql(WallInsert("outerWall", "outerWall", CircleRow(4, 200, 150, 80, 160)));
    // 1.8 degrees in radians; the small vessel sits 300 px from the lumen centre in that
    // direction.
    const double a = 1.8 * M_PI / 180.0;
    AddWalls(CircleRow(2, 400 + 300 * std::sin(a), 150 + 300 * std::cos(a), 5, 12), CircleRow(2, 400, 150, 20, 24));
    // Frame 5 is measured.
    AddWalls(CircleRow(5, 200, 150, 80, 160), CircleRow(5, 200, 150, 50, 100));

    TGraphForm* w = Open();
    ASSERT_NE(w, nullptr);
    // Both problems come together in one error dialog, one line each, and neither keeps the window
    // from opening.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, Prompter::Kind::ErrorDialog);
    const QStringList lines = prompter.messages[0].text.split('\n');
    ASSERT_EQ(lines.size(), 2) << prompter.messages[0].text.toStdString();
    // Both name the frame as the charts and the sheet number it.
    EXPECT_EQ(lines[0], "The stored inner wall of frame 5 of card 7 cannot be read (innerWallX: \"1x0\" is not a valid "
                        "integer value); frame 5 is left out.");
    EXPECT_EQ(lines[1], "Error while calculating measurements at frame: 3. Code: no ray crossed both walls twice");
    const auto numbers = SheetNumbers(*w);
    // Frames 0, 1, 3 and 5 are measured; 2 and 4 are left out. Frame 5 is shown as 6.
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_EQ(numbers[3][0], 6.0);
    auto* line = static_cast<QLineSeries*>(w->Charts[0]->chart()->series()[0]);
    ASSERT_EQ(line->count(), 4);
    EXPECT_EQ(line->at(3).x(), 6.0);
}

// The graph window was built, then the IVUS window saved contours on other frames: the
// "IVUS Graphs" button builds the window again from the saved card (the old one freed);
// pressed again with nothing saved since, it brings that window forward.
TEST_F(GraphWindow, AWindowBuiltBeforeASaveIsBuiltAgain)
{
    // A QPointer becomes null once the window is deleted, which is how the test sees that the old
    // window was freed.
    QPointer<TGraphForm> before = Open();
    ASSERT_TRUE(before);
    auto measured = [](const TGraphForm& w) {
        std::vector<double> frames;
        const auto* line = static_cast<QLineSeries*>(w.Charts[0]->chart()->series()[0]);
        for (const QPointF& p : line->points())
            frames.push_back(p.x());
        return frames;
    };
    EXPECT_EQ(measured(*before), (std::vector<double>{1, 2, 4}));

    // The snapshot holds walls on frames 0 and 2 only, the same in the automatic and user lists,
    // so after the save the window should show frames 1 and 3.
    contours.CatheterCentre = {200, 150};
    contours.CatheterEdge = {210, 150};
    contours.OuterWalls = contours.InnerWalls = FrameContourList(4);
    for (int k : {0, 2}) {
        contours.OuterWalls[k] = CircleRow(k, 200, 150, 80, 160).points;
        contours.InnerWalls[k] = CircleRow(k, 200, 150, 50, 100).points;
    }
    contours.UserOuterWalls = contours.OuterWalls;
    contours.UserInnerWalls = contours.InnerWalls;
    // Opening the IVUS window now copies the snapshot; the Save action then stores it in place of
    // the rows written in SetUp.
    MainForm->dxBarLargeButton3Click();
    ASSERT_TRUE(IVUSForm);
    MainForm->Action(TMainForm::Button::Save)->trigger();
    ASSERT_EQ(prompter.Texts(), QStringList{"Save completed successfully"});
    prompter.Clear();

    TGraphForm* after = Open();
    ASSERT_NE(after, nullptr);
    // The save made the old window stale, so a new one is built and the old one is queued for
    // deletion.
    EXPECT_NE(after, before.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull()) << "the old window was not freed";
    EXPECT_EQ(measured(*after), (std::vector<double>{1, 3}));
    EXPECT_EQ(SheetNumbers(*after).size(), 2u);
    EXPECT_TRUE(prompter.messages.empty()) << prompter.Texts().join("\n").toStdString();

    // Nothing has been saved since the rebuild, so the same window comes forward.
    EXPECT_EQ(Open(), after);
}

TEST_F(GraphWindow, OpeningFailureIsReported)
{
    // With the database disconnected the build fails: no window, the global stays empty, and a
    // single error dialog is shown.
    dm->MyEmbConnection1.Disconnect();
    EXPECT_EQ(Open(), nullptr);
    EXPECT_TRUE(GraphForm.isNull());
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, Prompter::Kind::ErrorDialog);
    EXPECT_TRUE(prompter.messages[0].text.startsWith("A problem occured while opening window!"));
}

}  // namespace

// The collector's pages in headless Chromium against the real collector,
// the network closed but for it, the read token given as Basic's password:
// the fleet, a machine and a comparison rendered, their tables read back
// from the rendered document, their charts there, and a label that is
// markup shown as its text with nothing of it run.
//
// With QUICKBENCH_FLEET_SCREENSHOTS set to a directory, the screenshots are
// copied there (docs/take-fleet-screenshots.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "collector_process.h"
#include "fleet_documents.h"
#include "load_client.h"
#include "temp_directory.h"
#include "test_stores.h"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

const char* const markup_label = "<img src=x onerror=alert(1)>";

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The rows of the rendered table with the class, each a list of its cells'
// text (tags taken out).
std::vector<std::vector<std::string>> table_rows(const std::string& dom, const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    const size_t start = dom.find("<table class=\"" + name + "\"");
    if (start == std::string::npos) {
        return rows;
    }
    const std::string table = dom.substr(start, dom.find("</table>", start) - start);
    static const std::regex row("<tr>([\\s\\S]*?)</tr>");
    static const std::regex cell("<t[dh][^>]*>([\\s\\S]*?)</t[dh]>");
    static const std::regex tag("<[^>]*>");
    for (std::sregex_iterator r(table.begin(), table.end(), row), end; r != end; ++r) {
        const std::string text = (*r)[1];
        std::vector<std::string> cells;
        for (std::sregex_iterator c(text.begin(), text.end(), cell); c != end; ++c) {
            cells.push_back(std::regex_replace((*c)[1].str(), tag, ""));
        }
        rows.push_back(cells);
    }
    return rows;
}

struct Rendered {
    std::string dom;
    std::string requests;
    int colours = 0;
    fs::path screenshot;
};

// On a SQLite file and on a PostgreSQL database.
class Pages : public testing::TestWithParam<StoreKind> {};

TEST_P(Pages, RenderInChromiumWithTheirTablesAndChartsAndRunNothingOfADocument) {
    TempDirectory directory;
    const std::string store = fresh_store_text(GetParam(), directory.path().string());
    const std::string upload_token = make_token(store, "office", "upload");
    const std::string read_token = make_token(store, "reader", "read");
    CollectorProcess collector({"--listen", "127.0.0.1:0", "--store", store},
                               (directory.path() / "serve.log").string());
    ASSERT_TRUE(collector.started()) << collector.log();

    // Eight machines, two of them with new hardware halfway, and one more
    // whose label is markup.
    std::vector<FleetDocument> documents = fleet_documents(64, 8, 41);
    Json marked = Json::parse(documents[0].text);
    const std::string marked_key(32, 'f');
    marked["report_id"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    marked["system"]["machine_id"] = marked_key;
    marked["system"]["label"] = markup_label;
    documents.push_back({"0f8fad5b-d9cb-469f-a165-70867728950e", marked.dump(1)});
    std::map<std::string, size_t> runs_of;
    std::map<std::string, std::set<std::string>> hardware_of;
    for (const FleetDocument& document : documents) {
        const Json json = Json::parse(document.text);
        const std::string key = json["system"]["machine_id"];
        runs_of[key] += json.contains("runs") ? json["runs"].size() : 1;
        hardware_of[key].insert(json["system"]["hardware_id"].get<std::string>());
    }
    LoadSettings settings;
    settings.url = collector.url();
    settings.token = upload_token;
    settings.clients = 4;
    for (const UploadAnswer& answer : upload_all(settings, documents)) {
        ASSERT_EQ(answer.status, 201) << answer.body;
    }
    const std::string changed = std::find_if(hardware_of.begin(), hardware_of.end(), [](auto& m) {
                                    return m.second.size() == 2;
                                })->first;

    // What a browser does: asks, hears 401, and sends the token as Basic's
    // password.
    const fs::path scratch = directory.path() / "pages";
    fs::create_directory(scratch);
    const std::string origin = "127.0.0.1:" + std::to_string(collector.port());
    const auto render = [&](const std::string& name, const std::string& path,
                            const std::string& size) {
        const std::string command = std::string(QUICKBENCH_BROWSE_PAGE) + " " + scratch.string() +
                                    " " + name + " 'http://reader:" + read_token + "@" + origin +
                                    path + "' " + size;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        Rendered rendered;
        rendered.dom = file_text(scratch / (name + ".html"));
        rendered.requests = file_text(scratch / (name + ".requests"));
        rendered.colours = std::atoi(file_text(scratch / (name + ".colours")).c_str());
        rendered.screenshot = scratch / (name + ".png");
        return rendered;
    };
    const Rendered fleet = render("fleet", "/?sort=total&order=desc", "1400x820");
    const Rendered machine = render("machine", "/machines/" + changed, "1200x2000");
    const Rendered compare = render(
        "compare", "/compare?base=" + documents[0].id + "&with=" + documents[8].id, "1200x1300");
    const Rendered marked_page = render("marked", "/machines/" + marked_key, "1200x800");

    // The fleet: a row a machine, highest total first, each with its runs.
    const std::vector<std::vector<std::string>> rows = table_rows(fleet.dom, "fleet");
    ASSERT_EQ(rows.size(), 1 + runs_of.size()) << fleet.dom;
    EXPECT_EQ(rows[0][0], "machine");
    EXPECT_EQ(rows[0][7], "total ▼");
    EXPECT_EQ(rows[0][8], "cpuMFLOPS");  // the test and its unit on two lines
    for (size_t i = 1; i < rows.size(); ++i) {
        ASSERT_GE(rows[i].size(), 9u);
        EXPECT_FALSE(rows[i][0].empty());
        if (i > 1 && rows[i][7] != "-" && rows[i - 1][7] != "-") {
            EXPECT_LE(std::stod(rows[i][7]), std::stod(rows[i - 1][7])) << i;
        }
    }
    const auto marked_row = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
        return row[0] == "&lt;img src=x onerror=alert(1)&gt;";
    });
    ASSERT_NE(marked_row, rows.end()) << fleet.dom;
    EXPECT_EQ((*marked_row)[6], std::to_string(runs_of[marked_key]));
    EXPECT_NE(fleet.dom.find("9 machines, 65 reports"), std::string::npos);

    // A machine: its facts, its verdicts, its peers, a chart a test with the
    // hardware's change marked, its runs.
    EXPECT_EQ(table_rows(machine.dom, "configurations").size(), 3u);
    EXPECT_EQ(table_rows(machine.dom, "verdicts")[1][0], "cpu");
    const std::vector<std::vector<std::string>> peers = table_rows(machine.dom, "peers");
    ASSERT_GE(peers.size(), 3u);
    EXPECT_EQ(peers[2][0], "cpu");
    EXPECT_EQ(peers[2][6], "9");  // the whole fleet's machines
    EXPECT_EQ(count_of(machine.dom, "<svg"), 3u) << "a chart for each of the three tests";
    EXPECT_GE(count_of(machine.dom, "class=\"hardware-change\""), 3u);
    EXPECT_GT(count_of(machine.dom, "<circle"), 3 * runs_of[changed] - 1);
    EXPECT_EQ(table_rows(machine.dom, "runs").size(), 1 + runs_of[changed]);

    // The comparison: quickbench-results html's page of the two documents.
    EXPECT_EQ(count_of(compare.dom, "<table class=\"comparison\""), 1u);
    EXPECT_GE(count_of(compare.dom, "<svg"), 3u);
    EXPECT_NE(compare.dom.find(documents[8].id), std::string::npos);

    // The label is text on every page, never an element; had it become
    // one, the policy would still have kept it from loading or running.
    for (const Rendered* page : {&fleet, &marked_page}) {
        EXPECT_NE(page->dom.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
        EXPECT_EQ(count_of(page->dom, "<img"), 0u);
        EXPECT_EQ(count_of(page->dom, "<script"), 0u);
    }
    // Nothing but the collector's own pages was asked for.
    for (const Rendered* page : {&fleet, &machine, &compare, &marked_page}) {
        EXPECT_FALSE(page->requests.empty());
        std::istringstream lines(page->requests);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.rfind("\"url\":\"http://" + origin + "/", 0), 0u) << line;
            EXPECT_EQ(line.find("/x"), std::string::npos) << line;
        }
        EXPECT_GE(page->colours, 50) << page->screenshot;
    }
    if (const char* out = std::getenv("QUICKBENCH_FLEET_SCREENSHOTS")) {
        for (const auto& [page, name] :
             {std::pair{&fleet, "fleet-page.png"}, std::pair{&machine, "fleet-machine.png"},
              std::pair{&compare, "fleet-compare.png"}}) {
            fs::copy_file(page->screenshot, fs::path(out) / name,
                          fs::copy_options::overwrite_existing);
        }
    }
    EXPECT_EQ(collector.stop(), 0) << collector.log();
}

INSTANTIATE_TEST_SUITE_P(EachStore, Pages, each_store_kind(), store_kind_test_name);

}  // namespace

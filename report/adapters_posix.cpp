/*
 * Names each DRM card below a directory from its device/uevent file. Cards are listed, sorted by
 * number and read for DRIVER= and PCI_ID=, and PCI cards are looked up in a pci.ids-form list. The
 * same card list yields two outputs: display names (vendor and device names plus the driver) and
 * ids (lowercase PCI numbers or the driver). The read_display_ functions aim these at
 * /sys/class/drm and at the first pci.ids list that opens.
 */
#include "report/adapters_posix.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "report/facts.h"

namespace {

// card0, card12; not card0-HDMI-A-1, which is one of its outputs.
bool is_card(std::string_view name) {
    // Bare "card" has no number and is refused; the digit check then turns away output names such
    // as card0-HDMI-A-1.
    if (!name.starts_with("card") || name.size() == 4) {
        return false;
    }
    return std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

unsigned card_number(const std::string& name) {
    // Skips the "card" prefix; is_card has already made sure only digits follow, so card12 gives
    // 12.
    return static_cast<unsigned>(std::strtoul(name.c_str() + 4, nullptr, 10));
}

// The line's leading four hexadecimal digits, or -1.
long hex4(const char* text) {
    // Zeroed, so the fifth byte ends the string for strtol.
    char digits[5] = {};
    // Stops at the first non-hex character, so a line shorter than four characters ends at its
    // line break or null without being read past.
    for (int i = 0; i < 4; ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return -1;
        }
        digits[i] = c;
    }
    // Example: a line starting "00ff  Name" gives 255.
    return std::strtol(digits, nullptr, 16);
}

// The name after "xxxx  " on a line, line break removed.
std::string name_after_id(const char* text) {
    // Callers have already matched the four id digits, so skipping four stays inside the line.
    std::string name = text + 4;
    const size_t start = name.find_first_not_of(' ');
    // A line with nothing but spaces after the id gives an empty name.
    name = start == std::string::npos ? std::string() : name.substr(start);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
        name.pop_back();
    }
    return name;
}

struct CardDevice {
    bool pci = false;
    unsigned vendor = 0;
    unsigned device = 0;
    std::string driver;
};

// The card's device as its uevent file describes it: DRIVER= and PCI_ID=.
CardDevice read_card(const std::string& card) {
    // Defaults mean not on PCI and no driver, so a card whose uevent cannot be opened is later
    // named by its card name.
    CardDevice device;
    std::FILE* file = std::fopen((card + "/device/uevent").c_str(), "r");
    if (file == nullptr) {
        return device;
    }
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // Cuts the line break so a stored driver name does not carry it.
        line[std::strcspn(line, "\r\n")] = '\0';
        if (std::strncmp(line, "DRIVER=", 7) == 0) {
            device.driver = line + 7;
        } else if (std::sscanf(line, "PCI_ID=%x:%x", &device.vendor, &device.device) == 2) {
            device.pci = true;
        }
    }
    std::fclose(file);
    return device;
}

}  // namespace

// Vendor lines start unindented, their devices follow one tab in, and subclass lines two tabs in.
// The first vendor line that matches is taken, and the next unindented line ends the search, so a
// device is only looked up under its own vendor. A path that cannot be opened gives an empty name.
std::string pci_name(const char* pci_ids, unsigned vendor, unsigned device) {
    std::FILE* file = std::fopen(pci_ids, "r");
    if (file == nullptr) {
        return {};
    }
    std::string vendor_name;
    std::string name;
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // Comment and blank lines are skipped without ending a vendor's block.
        if (line[0] == '#' || line[0] == '\n') {
            continue;
        }
        if (line[0] != '\t') {
            if (!vendor_name.empty()) {
                break;  // past the vendor's devices
            }
            if (hex4(line) == static_cast<long>(vendor)) {
                vendor_name = name_after_id(line);
            }
        } else if (!vendor_name.empty() && line[1] != '\t' &&
                   hex4(line + 1) == static_cast<long>(device)) {
            // Example: vendor 00ff named A and device 0001 named B give "A B".
            name = vendor_name + " " + name_after_id(line + 1);
            break;
        }
    }
    std::fclose(file);
    return name;
}

namespace {

struct Card {
    std::string name;  // card0
    CardDevice device;
};

// The cards below `root` in their order, each with its device; false when
// `root` cannot be read.
bool read_cards(const char* root, std::vector<Card>& cards) {
    DIR* dir = opendir(root);
    if (dir == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(dir)) {
        if (is_card(entry->d_name)) {
            // Copies d_name now, because readdir may reuse the entry's storage on the next call.
            cards.push_back({entry->d_name, {}});
        }
    }
    closedir(dir);
    // Sorts by number rather than by text, so card2 comes before card10; readdir promises no
    // order.
    std::sort(cards.begin(), cards.end(), [](const Card& a, const Card& b) {
        return card_number(a.name) < card_number(b.name);
    });
    for (Card& card : cards) {
        // Each device is read after sorting, from root/cardN/device/uevent.
        card.device = read_card(std::string(root) + "/" + card.name);
    }
    return true;
}

}  // namespace

bool read_drm_adapters(const char* root, const char* pci_ids, std::vector<std::string>& names) {
    // Cleared first, so a false return leaves no names behind.
    names.clear();
    std::vector<Card> cards;
    if (!read_cards(root, cards)) {
        return false;
    }
    for (const auto& [card, device] : cards) {
        std::string name;
        if (device.pci) {
            // When there is no list or the device is not in it, the name falls back to the
            // numbers, for example "PCI 00ff:0001 (drv)".
            name = pci_name(pci_ids, device.vendor, device.device);
            if (name.empty()) {
                char numbers[32];
                std::snprintf(numbers, sizeof numbers, "PCI %04x:%04x", device.vendor,
                              device.device);
                name = numbers;
            }
            if (!device.driver.empty()) {
                name += " (" + device.driver + ")";
            }
        } else {
            // A card not on PCI is named by its driver, or else by its own name such as card0.
            name = device.driver.empty() ? card : device.driver;
        }
        names.push_back(name);
    }
    return true;
}

// Unlike the names, the ids use no pci.ids list, so they do not change with the list's contents.
bool read_drm_adapter_ids(const char* root, std::vector<std::string>& ids) {
    ids.clear();
    std::vector<Card> cards;
    if (!read_cards(root, cards)) {
        return false;
    }
    for (const auto& [card, device] : cards) {
        if (device.pci) {
            char numbers[32];
            // %04x pads each number to four digits: vendor 0xff gives "pci 00ff:…".
            std::snprintf(numbers, sizeof numbers, "pci %04x:%04x", device.vendor, device.device);
            ids.emplace_back(numbers);
        } else {
            ids.push_back(device.driver.empty() ? card : device.driver);
        }
    }
    return true;
}

bool read_display_adapter_ids(std::vector<std::string>& ids) {
    return read_drm_adapter_ids(drm_root, ids);
}

bool read_display_adapters(std::vector<std::string>& names) {
    // Takes the first list that opens; this check opens and closes it, and pci_name opens it again
    // for each PCI card.
    for (const char* pci_ids : pci_ids_paths) {
        if (std::FILE* file = std::fopen(pci_ids, "r"); file != nullptr) {
            std::fclose(file);
            return read_drm_adapters(drm_root, pci_ids, names);
        }
    }
    // With no list, the empty path makes every pci_name lookup fail, so PCI cards fall back to
    // their numbers.
    return read_drm_adapters(drm_root, "", names);
}

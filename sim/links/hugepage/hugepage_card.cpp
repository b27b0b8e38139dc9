/*
 * Simulates a PCIe card that a driver reaches through a register window, a huge-page buffer and a
 * set of device, lock and sysfs files. The constructor builds the shared State and registers the
 * nodes with the platform. Register writes pass through a mapping and the bus, then either ring a
 * command doorbell, answered later on the virtual clock, or drive one of two ring banks that copy
 * slots from and to the buffer. Nodes and bus blocks hold State weakly, mappings hold it strongly.
 * State's helpers expect its mutex to be held already, except answer(), which locks it itself.
 */
#include "sim/links/hugepage/hugepage_card.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

namespace sim::hugepage {
namespace {

constexpr uint64_t kWindowBytes = uint64_t{1} << 20;
constexpr uint64_t kControlBytes = uint64_t{64} << 10;
constexpr uint32_t kChipPage = 4096;
constexpr uint64_t kRingBase = 0x8000;
constexpr unsigned long kXdmaIocInfo = 0xC0287801;
constexpr uint32_t kXdmaMagic = 0x586C0C6C;

std::string path_of(const char *pattern, int id) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, id);
    return text;
}

struct Bank {
    uint32_t tx_pos = 255;           // slot the card took last
    bool tx_stalled = false;
    uint64_t tx_hold_until = 0;
    uint32_t last_tx_word = 0;       // the host's last doorbell word
    bool expect_second = false;
    std::vector<TxSlot> tx;
    uint32_t rx_pos = 0;             // next slot the card fills
    uint32_t emptied = 255;          // slot the host emptied last
    std::deque<std::pair<uint64_t, std::vector<uint8_t>>> rx_queue;  // (due, bytes)
    uint32_t words[0x38 / 4] = {};
    uint32_t arms = 0;
};

}  // namespace

struct HugepageCard::State {
    std::mutex m;
    CardConfig cfg;
    VirtualClock *clock = nullptr;
    std::vector<uint32_t> words = std::vector<uint32_t>(kWindowBytes / 4);
    std::map<std::pair<uint32_t, uint8_t>, uint64_t> replies;
    std::set<std::pair<uint32_t, uint8_t>> silent;
    std::vector<uint32_t> doorbells;
    Bank banks[2];
    std::vector<BusAccess> control;
    std::vector<std::string> faults;
    uint8_t *memory = nullptr;
    int live_maps = 0;
    bool keep_tx = true;
    std::map<std::string, std::string> file_text;
    std::map<std::string, int> file_flags;

    // Bank 0 covers 0x8008 to 0x8037 and bank 1 covers 0x8088 to 0x80B7. These limits also keep
    // the word index in ring_read() and ring_write() between 2 and 13, inside the 14 words of a
    // bank.
    static int bank_of_offset(uint64_t offset) {
        if (offset >= kRingBase + 0x08 && offset < kRingBase + 0x38) return 0;
        if (offset >= kRingBase + 0x88 && offset < kRingBase + 0xB8) return 1;
        return -1;
    }

    // The huge page offset of a physical address the host gave, or -1 (a fault).
    int64_t offset_of(uint64_t phys, uint64_t bytes) {
        // The whole range must lie in the page, not just its first byte. The expected range is
        // contiguous from phys_base, whatever regions the platform was told about.
        if (phys < cfg.phys_base || phys + bytes > cfg.phys_base + kHugepageBytes) {
            char text[96];
            std::snprintf(text, sizeof text, "DMA address 0x%llx is not in the huge page",
                          static_cast<unsigned long long>(phys));
            faults.emplace_back(text);
            return -1;
        }
        return static_cast<int64_t>(phys - cfg.phys_base);
    }

    // Joins two registers into a 64-bit address, low word first: 0x40000000 at 0x18 and 1 at 0x1C
    // give 0x140000000.
    uint64_t area(const Bank &b, uint64_t low_word) const {
        return uint64_t{b.words[(low_word + 4) / 4]} << 32 | b.words[low_word / 4];
    }

    void arm_tx(Bank &b) {
        // 255 is the slot before 0, so a fresh ring reads as if the card had just finished a full
        // lap. The log of taken slots is kept.
        b.tx_pos = 255;
        b.expect_second = false;
        ++b.arms;
    }
    void arm_rx(Bank &b) {
        // With position 0 and slot 255 counted as emptied, the card can fill slots 0 to 254 before
        // the host has to free one. Queued data stays queued.
        b.rx_pos = 0;
        b.emptied = 255;
    }

    // A doorbell word holds the slot in bits 7:0 and the byte count in bits 27:8, so 0x00100003
    // means slot 3 with 4096 bytes. The area address registers must be written before the first
    // doorbell that carries bytes, because they are read here.
    void take_tx(Bank &b, uint32_t word) {
        const uint32_t slot = word & 0xFF;
        const uint32_t bytes = (word >> 8) & 0xFFFFF;
        // Stored even for an empty doorbell, since tx_position() reports this word's slot while
        // the ring is stalled or held.
        b.last_tx_word = word;
        if (bytes == 0) {
            b.expect_second = false;
            return;
        }
        // Each taken slot may be followed by one word for the slot after it, which is noted on
        // that slot instead of being taken. Doorbells for slots 3, 4, 4, 5 thus log slot 3 with 4
        // as its next word, then slot 4 with 5. The modulo lets slot 0 follow 255, and the empty
        // check covers a log cleared between the two words.
        if (b.expect_second && !b.tx.empty() && slot == (b.tx.back().slot + 1) % 256) {
            b.tx.back().next_word = word;
            b.expect_second = false;
            return;
        }
        TxSlot taken{slot, word, 0, {}};
        const int64_t at = offset_of(area(b, 0x18) + uint64_t{slot} * kSlotBytes, kSlotBytes);
        // The slot is logged either way; its bytes stay empty when the address is bad or the test
        // has turned copying off.
        if (at >= 0 && keep_tx) taken.bytes.assign(memory + at, memory + at + bytes);
        b.tx.push_back(std::move(taken));
        b.tx_pos = slot;
        b.expect_second = true;
    }

    // After doorbells for slots 3 and 4, with 4 as the follow-up word, this gives 3 normally and 4
    // while stalled or held.
    uint32_t tx_position(Bank &b) {
        if (b.tx_stalled || clock->now_ns() < b.tx_hold_until) return b.last_tx_word & 0xFF;
        return b.tx_pos;
    }

    // Delivery happens here, when the host polls, not on a timer. Slots go out in queue order, so
    // one that is not yet due blocks those behind it. Filling stops when the position reaches the
    // slot emptied last, which leaves that slot untouched until the host frees the next one.
    uint32_t rx_position(Bank &b) {
        while (!b.rx_queue.empty() && b.rx_queue.front().first <= clock->now_ns() && b.rx_pos != b.emptied) {
            const int64_t at = offset_of(area(b, 0x20) + uint64_t{b.rx_pos} * kSlotBytes, kSlotBytes);
            // The data stays queued after a bad address, so each later poll tries again and
            // records another fault.
            if (at < 0) break;
            const auto &bytes = b.rx_queue.front().second;
            // Longer data is cut to one slot, shorter data leaves the old bytes after it, and
            // empty data still uses up a slot.
            if (!bytes.empty()) std::memcpy(memory + at, bytes.data(), std::min<size_t>(bytes.size(), kSlotBytes));
            b.rx_queue.pop_front();
            b.rx_pos = (b.rx_pos + 1) % 256;
        }
        return b.rx_pos;
    }

    // The position registers are computed on read; the other registers return what was last
    // written.
    uint32_t ring_read(int bank, uint64_t offset) {
        Bank &b = banks[bank];
        const uint64_t rel = offset - (kRingBase + uint64_t(bank) * 0x80);
        if (rel == 0x08) return tx_position(b);
        if (rel == 0x10) return rx_position(b);
        return b.words[rel / 4];
    }

    void ring_write(int bank, uint64_t offset, uint32_t value) {
        Bank &b = banks[bank];
        const uint64_t rel = offset - (kRingBase + uint64_t(bank) * 0x80);
        // Stored first for every register; the tests below then add side effects. For 0x28 and
        // 0x30 the write itself arms the ring, whatever its value.
        b.words[rel / 4] = value;
        if (rel == 0x08) take_tx(b, value);
        if (rel == 0x10) b.emptied = value & 0xFF;
        if (rel == 0x28) arm_tx(b);
        if (rel == 0x30) arm_rx(b);
    }

    // Runs from the clock, without the lock held. The offset is the doorbell value: 0x8400 is page
    // 8, command 0x400 / 8 = 128.
    void answer(uint32_t offset) {
        std::lock_guard<std::mutex> g(m);
        const auto key = std::make_pair(offset / kChipPage, static_cast<uint8_t>((offset % kChipPage) / 8));
        auto it = replies.find(key);
        if (it != replies.end() && offset + 8 <= kWindowBytes) {
            words[offset / 4] = static_cast<uint32_t>(it->second);
            words[offset / 4 + 1] = static_cast<uint32_t>(it->second >> 32);
        }
        // Word 0 held the doorbell value until now; 1 marks the command as done. It is set even
        // when no reply is configured, and then the slot keeps what the host wrote.
        words[0] = 1;
    }

    // Acts on the high word of a slot, so the low word must have been written before it. For page
    // 2 the pair is at 8376 and 8380 (2 x 4096 + 23 x 8), and it restarts bank 1.
    void slot_written(uint64_t offset, uint32_t value) {
        const uint32_t chip = static_cast<uint32_t>(offset / kChipPage);
        const uint32_t cmd = static_cast<uint32_t>((offset % kChipPage) / 8);
        // Command 23 with value 0 (timestamp off) restarts the receive ring of its sub-device.
        if (cmd == 23 && offset % 8 == 4 && value == 0 && words[offset / 4 - 1] == 0)
            arm_rx(banks[chip < 2 ? 0 : 1]);
    }
};

namespace {

class UserBlock final : public Block {
public:
    explicit UserBlock(std::weak_ptr<HugepageCard::State> state) : state_(std::move(state)) {}
    uint64_t size() const override { return kWindowBytes; }
    uint32_t read32(uint64_t offset) override {
        auto s = state_.lock();
        if (!s) return 0;
        std::lock_guard<std::mutex> g(s->m);
        // The ring banks lie inside the same window, so they must be picked out before the offset
        // is treated as a plain word.
        const int bank = HugepageCard::State::bank_of_offset(offset);
        if (bank >= 0) return s->ring_read(bank, offset);
        return s->words[offset / 4];
    }
    void write32(uint64_t offset, uint32_t value) override {
        auto s = state_.lock();
        if (!s) return;
        std::unique_lock<std::mutex> g(s->m);
        const int bank = HugepageCard::State::bank_of_offset(offset);
        if (bank >= 0) {
            s->ring_write(bank, offset, value);
            return;
        }
        s->words[offset / 4] = value;
        if (offset != 0) {
            s->slot_written(offset, value);
            return;
        }
        // Every doorbell is logged, including those that will get no answer.
        s->doorbells.push_back(value);
        const auto key = std::make_pair(value / kChipPage, static_cast<uint8_t>((value % kChipPage) / 8));
        // Word 0 keeps the doorbell value here, so a host waiting for 1 runs into its timeout.
        if (s->silent.count(key) != 0) return;
        // A weak reference lets a reply that is still pending when the card goes away do nothing,
        // and avoids keeping State alive from the clock.
        std::weak_ptr<HugepageCard::State> weak = s;
        const uint64_t delay = s->cfg.reply_delay_ns;
        VirtualClock *clock = s->clock;
        // answer() takes this same non-recursive mutex, so it must be free before the callback can
        // run.
        g.unlock();
        clock->schedule_in(delay, [weak, value] {
            if (auto live = weak.lock()) live->answer(value);
        });
    }

private:
    std::weak_ptr<HugepageCard::State> state_;
};

// The two ring-register banks alone, for a board bus that answers the rest of the window.
class RingBanks final : public Block {
public:
    explicit RingBanks(std::weak_ptr<HugepageCard::State> state) : state_(std::move(state)) {}
    uint64_t size() const override { return 0x100; }
    uint32_t read32(uint64_t offset) override {
        auto s = state_.lock();
        if (!s) return 0;
        std::lock_guard<std::mutex> g(s->m);
        // Offsets here start at the bank base, so the base is added back to share the bank
        // decoding. Offsets in the gaps, such as 0x00 or 0x40, read 0 and ignore writes.
        const uint64_t at = kRingBase + offset;
        const int bank = HugepageCard::State::bank_of_offset(at);
        return bank >= 0 ? s->ring_read(bank, at) : 0;
    }
    void write32(uint64_t offset, uint32_t value) override {
        auto s = state_.lock();
        if (!s) return;
        std::lock_guard<std::mutex> g(s->m);
        const uint64_t at = kRingBase + offset;
        const int bank = HugepageCard::State::bank_of_offset(at);
        if (bank >= 0) s->ring_write(bank, at, value);
    }

private:
    std::weak_ptr<HugepageCard::State> state_;
};

// A mapping that keeps count of itself.
class CountedSpace final : public tamlo::platform::RegisterSpace {
public:
    // The strong reference keeps State valid for as long as the mapping lives, even past the card,
    // so the destructor can still lower the count.
    CountedSpace(std::shared_ptr<Bus> bus, std::shared_ptr<HugepageCard::State> state, bool control)
        : bus_(std::move(bus)), state_(std::move(state)), control_(control) {
        std::lock_guard<std::mutex> g(state_->m);
        ++state_->live_maps;
    }
    ~CountedSpace() override {
        std::lock_guard<std::mutex> g(state_->m);
        --state_->live_maps;
    }
    // The mutex is not taken for the user window, because the bus blocks lock it themselves and a
    // second lock would deadlock.
    uint32_t read32(uint64_t offset) override { return control_ ? 0 : bus_->read32(offset); }
    void write32(uint64_t offset, uint32_t value) override {
        if (!control_) {
            bus_->write32(offset, value);
            return;
        }
        std::lock_guard<std::mutex> g(state_->m);
        // Control writes are only recorded for the test; they have no effect and do not read back.
        state_->control.push_back({true, offset, value});
    }
    uint64_t size() const override { return control_ ? kControlBytes : kWindowBytes; }

private:
    std::shared_ptr<Bus> bus_;
    std::shared_ptr<HugepageCard::State> state_;
    bool control_;
};

class DeviceNode final : public SimNode {
public:
    DeviceNode(std::shared_ptr<Bus> bus, std::weak_ptr<HugepageCard::State> state, bool control)
        : bus_(std::move(bus)), state_(std::move(state)), control_(control) {}
    std::unique_ptr<tamlo::platform::RegisterSpace> map_registers(size_t length, int *error) override {
        auto s = state_.lock();
        // Shorter lengths are accepted, but the mapping still reports its full window size.
        if (!s || length > (control_ ? kControlBytes : kWindowBytes)) {
            if (error) *error = -EINVAL;
            return nullptr;
        }
        if (error) *error = 0;
        return std::make_unique<CountedSpace>(bus_, s, control_);
    }
    int ioctl(unsigned long request, void *arg) override {
        auto s = state_.lock();
        // Only the user node answers this request. Everything else, including a call after the
        // card is gone, gets -ENOTTY.
        if (!s || control_ || request != kXdmaIocInfo) return -ENOTTY;
        std::lock_guard<std::mutex> g(s->m);
        auto *info = static_cast<uint8_t *>(arg);
        uint32_t magic = 0;
        std::memcpy(&magic, info, 4);
        if (magic != kXdmaMagic || s->cfg.info_ioctl_fails) return -EINVAL;
        // The PCI address goes out as a 2-byte domain at byte 32, then bus, device and function at
        // 34, 35 and 36. The caller's buffer must reach that far and start with the magic word.
        std::memcpy(info + 32, &s->cfg.pci_domain, 2);
        info[34] = static_cast<uint8_t>(s->cfg.pci_bus);
        info[35] = s->cfg.pci_dev;
        info[36] = s->cfg.pci_func;
        return 0;
    }

private:
    std::shared_ptr<Bus> bus_;
    std::weak_ptr<HugepageCard::State> state_;
    bool control_;
};

class CountedMemory final : public tamlo::platform::SharedMemory {
public:
    explicit CountedMemory(std::shared_ptr<HugepageCard::State> state) : state_(std::move(state)) {
        std::lock_guard<std::mutex> g(state_->m);
        ++state_->live_maps;
    }
    ~CountedMemory() override {
        std::lock_guard<std::mutex> g(state_->m);
        --state_->live_maps;
    }
    // Returns null once the card is destroyed, because its destructor clears the pointer in State.
    // Pointers fetched earlier must not be used after that.
    uint8_t *data() override { return state_->memory; }
    uint64_t size() const override { return kHugepageBytes; }

private:
    std::shared_ptr<HugepageCard::State> state_;
};

// A plain file: the huge-page file (mappable once it is 1 GiB) or a lock file (its text kept).
class FileNode final : public SimNode {
public:
    FileNode(std::weak_ptr<HugepageCard::State> state, std::string path, bool hugepage)
        : state_(std::move(state)), path_(std::move(path)), hugepage_(hugepage) {}
    int on_open(int flags) override {
        if (auto s = state_.lock()) {
            std::lock_guard<std::mutex> g(s->m);
            // Only the flags of the latest open of each path are kept.
            s->file_flags[path_] = flags;
        }
        return 0;
    }
    int truncate(uint64_t length) override {
        auto s = state_.lock();
        if (!s) return -EIO;
        std::lock_guard<std::mutex> g(s->m);
        if (hugepage_) {
            // The size must be a whole number of huge pages, as on hugetlbfs; 0 passes. The
            // configured page size must not be 0.
            if (length % s->cfg.hugetlbfs_page != 0) return -EINVAL;
            size_ = length;
        } else {
            s->file_text[path_].resize(length);
        }
        return 0;
    }
    ssize_t write(const void *buf, size_t count, off_t offset) override {
        auto s = state_.lock();
        if (!s || hugepage_) return -EINVAL;
        std::lock_guard<std::mutex> g(s->m);
        std::string &text = s->file_text[path_];
        // The text grows to fit and any gap is filled with zero bytes: 4 bytes at offset 10 of an
        // empty file make 14. It never shrinks here, so a shorter rewrite needs a truncate first
        // to lose the old tail.
        if (text.size() < static_cast<size_t>(offset) + count) text.resize(static_cast<size_t>(offset) + count);
        std::memcpy(text.data() + offset, buf, count);
        return static_cast<ssize_t>(count);
    }
    std::unique_ptr<tamlo::platform::SharedMemory> map_shared(size_t length, int *error) override {
        auto s = state_.lock();
        // The file starts at size 0, so it must be truncated to the full size on this node before
        // it can be mapped, and only the exact full length is accepted.
        if (!s || !hugepage_ || length > size_ || length != kHugepageBytes) {
            if (error) *error = -EINVAL;
            return nullptr;
        }
        if (error) *error = 0;
        return std::make_unique<CountedMemory>(s);
    }

private:
    std::weak_ptr<HugepageCard::State> state_;
    std::string path_;
    bool hugepage_;
    uint64_t size_ = 0;
};

}  // namespace

HugepageCard::HugepageCard(SimPlatform &platform, CardConfig config)
    : platform_(platform), state_(std::make_shared<State>()), bus_(std::make_shared<Bus>(kWindowBytes)) {
    state_->cfg = config;
    state_->clock = &platform.clock();
    // Without reserved swap and with pages supplied on first touch, the large buffer costs only
    // the memory a test really uses.
    void *mem = ::mmap(nullptr, kHugepageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    state_->memory = mem == MAP_FAILED ? nullptr : static_cast<uint8_t *>(mem);
    State &s = *state_;
    // Word 0 shows the model code until the first doorbell overwrites it.
    s.words[0] = config.model_code;
    // Replies are keyed by page and command number; a doorbell for a pair in this table gets the
    // value written into its slot.
    s.replies[{8, 128}] = config.model;
    s.replies[{8, 130}] = config.link_state;
    s.replies[{8, 131}] = config.version;
    s.replies[{8, 129}] = config.subdev_mask;
    for (uint32_t chip : {0u, 2u}) {  // both sub-devices' pages
        s.replies[{chip, 28}] = config.timestamp;
        s.replies[{chip, 24}] = config.tx_cyclic;
    }
    // The first sub-device's channel value always sits on page 0, while the second one's page is
    // configurable.
    if (!config.channels.empty()) s.replies[{0, 103}] = config.channels[0];
    if (config.channels.size() > 1) s.replies[{config.subdev2_chip, 103}] = config.channels[1];

    // With a board bus, only the ring banks come from this card. Doorbells, canned replies and the
    // command 23 restart live in UserBlock, so they do not work through that bus, and a receive
    // ring restarts only by a write to 0x30.
    if (config.board_bus != nullptr) {
        bus_ = config.board_bus;
        bus_->map(kRingBase, std::make_shared<RingBanks>(state_));
    } else {
        bus_->map(0, std::make_shared<UserBlock>(state_));
    }
    const int id = config.id;
    // Each path is remembered so that the destructor can remove its node.
    auto add = [&](const std::string &path, std::shared_ptr<SimNode> node) {
        platform.add_node(path, std::move(node));
        paths_.push_back(path);
    };
    add(path_of("/dev/xdma%d_user", id), std::make_shared<DeviceNode>(bus_, state_, false));
    add(path_of("/dev/xdma%d_control", id), std::make_shared<DeviceNode>(bus_, state_, true));
    const std::string file = path_of("/dev/hugepages/hugepage_buf%d", id);
    add(file, std::make_shared<FileNode>(state_, file, true));
    for (uint32_t half = 0; half < 2; ++half) {
        char lock[64];
        std::snprintf(lock, sizeof lock, "/tmp/fenrik_dev%d-%u.lock", id, half);
        add(lock, std::make_shared<FileNode>(state_, lock, false));
    }
    platform.set_text(path_of("/sys/class/xdma/xdma%d_user/device/subsystem_device", id),
                      path_of("0x%04x\n", static_cast<int>(config.subsystem_id)));
    platform.set_text(reset_path(), "");
    platform.set_text("/proc/self/mounts", config.hugetlbfs_mounted
                                               ? "sysfs /sys sysfs rw 0 0\nhugetlbfs /dev/hugepages hugetlbfs "
                                                 "rw,relatime,pagesize=1024M 0 0\n"
                                               : "sysfs /sys sysfs rw 0 0\n");
    platform.set_fs_block_size("/dev/hugepages", config.hugetlbfs_page);
    // The platform's physical regions decide which addresses the driver finds for the buffer, and
    // this is where the bad layouts are produced.
    if (state_->memory != nullptr) {
        switch (config.phys) {
        case phys_fault::none:
            platform.add_physical_region(state_->memory, kHugepageBytes, config.phys_base);
            break;
        case phys_fault::split:
            // The second half is placed away from the first, so the buffer is not physically
            // contiguous. offset_of() still expects one run from phys_base and faults on addresses
            // in the moved half.
            platform.add_physical_region(state_->memory, kHugepageBytes / 2, config.phys_base);
            platform.add_physical_region(state_->memory + kHugepageBytes / 2, kHugepageBytes / 2,
                                         config.phys_base + 5 * kHugepageBytes);
            break;
        // With no region registered, the platform has no physical address for the buffer.
        case phys_fault::zero:
            break;
        }
    }
}

HugepageCard::~HugepageCard() {
    // Nodes go first so that nothing new can be opened, then the regions, and the memory is
    // unmapped last, when the platform no longer refers to it.
    for (const auto &path : paths_) platform_.remove_node(path);
    if (state_->memory != nullptr) {
        platform_.remove_physical_region(state_->memory);
        // The second half has its own entry only in the split layout, but its start is dropped in
        // every case.
        platform_.remove_physical_region(state_->memory + kHugepageBytes / 2);
        ::munmap(state_->memory, kHugepageBytes);
        state_->memory = nullptr;
    }
}

// The configuration is written only during construction, so it is read without the lock.
const CardConfig &HugepageCard::config() const { return state_->cfg; }
std::shared_ptr<Bus> HugepageCard::bus() { return bus_; }
uint8_t *HugepageCard::memory() { return state_->memory; }
uint64_t HugepageCard::phys_base() const { return state_->cfg.phys_base; }

// Replaces any earlier reply. The table is read when the answer falls due, so this also changes
// the answer to a doorbell already rung.
void HugepageCard::set_reply(uint32_t chip, uint8_t cmd, uint64_t value) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->replies[{chip, cmd}] = value;
}

// Checked when the doorbell rings, so an answer already scheduled still arrives. There is no way
// back to answering.
void HugepageCard::set_silent_for(uint32_t chip, uint8_t cmd) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->silent.insert({chip, cmd});
}

// Reads the slot as the host would see it, low word first. Page 8, command 128 is word 8448; a
// slot beyond the window, such as page 256, gives 0.
uint64_t HugepageCard::slot(uint32_t chip, uint8_t cmd) const {
    std::lock_guard<std::mutex> g(state_->m);
    const uint64_t at = (uint64_t{chip} * kChipPage + uint64_t{cmd} * 8) / 4;
    if (at + 1 >= state_->words.size()) return 0;
    return uint64_t{state_->words[at + 1]} << 32 | state_->words[at];
}

std::vector<uint32_t> HugepageCard::doorbells() const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->doorbells;
}

// The delay counts from now on the virtual clock. Once due, the data still waits for the host to
// read the receive position. The bank must be 0 or 1, here and in the other methods that take one,
// as the index is not checked.
void HugepageCard::queue_rx_slot(std::vector<uint8_t> bytes, int bank, uint64_t due_in_ns) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->banks[bank].rx_queue.emplace_back(state_->clock->now_ns() + due_in_ns, std::move(bytes));
}

size_t HugepageCard::rx_queued(int bank) const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->banks[bank].rx_queue.size();
}

// Lasts until switched off. Doorbells are still taken and logged meanwhile; only the position the
// host reads is affected.
void HugepageCard::set_tx_stalled(bool stalled, int bank) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->banks[bank].tx_stalled = stalled;
}

// Takes an absolute virtual time, not a delay; a time already past ends the hold.
void HugepageCard::hold_tx_until(uint64_t virtual_ns, int bank) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->banks[bank].tx_hold_until = virtual_ns;
}

std::vector<TxSlot> HugepageCard::tx_slots(int bank) const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->banks[bank].tx;
}

// Turning this off saves copying in long runs; slots and their doorbell words are still logged.
void HugepageCard::set_keep_tx_bytes(bool keep) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->keep_tx = keep;
}

// Empties the log only; the ring position and the arm count stay.
void HugepageCard::clear_tx(int bank) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->banks[bank].tx.clear();
}

// Gives the stored position and delivers nothing, unlike a host read of the register.
uint32_t HugepageCard::rx_position(int bank) const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->banks[bank].rx_pos;
}

uint32_t HugepageCard::host_emptied(int bank) const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->banks[bank].emptied;
}

// Counts transmit arms only; re-arming the receive ring does not show here.
uint32_t HugepageCard::arms(int bank) const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->banks[bank].arms;
}

std::vector<BusAccess> HugepageCard::control_writes() const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->control;
}

// An untouched file and an emptied one both give an empty string; lock_file_open_flags() tells
// them apart, as it gives -1 for a file that was never opened.
std::string HugepageCard::lock_file_text(uint32_t id, uint32_t half) const {
    char lock[64];
    std::snprintf(lock, sizeof lock, "/tmp/fenrik_dev%u-%u.lock", id, half);
    std::lock_guard<std::mutex> g(state_->m);
    auto it = state_->file_text.find(lock);
    return it == state_->file_text.end() ? std::string{} : it->second;
}

int HugepageCard::lock_file_open_flags(uint32_t id, uint32_t half) const {
    char lock[64];
    std::snprintf(lock, sizeof lock, "/tmp/fenrik_dev%u-%u.lock", id, half);
    std::lock_guard<std::mutex> g(state_->m);
    auto it = state_->file_flags.find(lock);
    return it == state_->file_flags.end() ? -1 : it->second;
}

// Covers register mappings of both device nodes and buffer mappings together, so 0 means that the
// driver has released everything it mapped.
int HugepageCard::live_mappings() const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->live_maps;
}

// Builds the path from the same PCI address the info ioctl reports: domain 0, bus 3, device 0,
// function 0 gives 0000:03:00.0. The two must agree for a driver that derives the path from the
// ioctl.
std::string HugepageCard::reset_path() const {
    char path[96];
    std::snprintf(path, sizeof path, "/sys/bus/pci/devices/%04x:%02x:%02x.%01x/reset", unsigned{state_->cfg.pci_domain},
                  unsigned{state_->cfg.pci_bus}, unsigned{state_->cfg.pci_dev}, unsigned{state_->cfg.pci_func});
    return path;
}

std::vector<std::string> HugepageCard::faults() const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->faults;
}

}  // namespace sim::hugepage

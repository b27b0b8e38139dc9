/*
 * Gives each link name an adapter that builds a simulated device, names the open string that
 * reaches it and tells which samples it sends for a channel and timestamp. The adapter also
 * gathers what the device took in on transmit into one common form, so the tests compare every
 * link in the same way. stand_up() has to run before the rest, and running it again replaces the
 * device with a fresh one. note_resources() and released() bracket an open and close. SFP and
 * hugepage transmits arrive as raw bytes and go through walk_packets(), while the XDMA and USB 3
 * models hand over packets already split.
 */
#include "link_adapter.h"

#include <dirent.h>

#include <chrono>
#include <functional>
#include <thread>

#include "sim/boards/hvl3900/hvl3900_board.h"
#include "sim/boards/q730/q730_board.h"
#include "sim/core/sim_platform.h"
#include "sim/links/hugepage/hugepage_card.h"
#include "sim/links/sfp/sfp_radio.h"
#include "sim/links/usb/fx3_model.h"
#include "sim/links/xdma/xdma_card.h"

namespace all_links {
namespace {

using namespace std::chrono_literals;

// First word of every packet header, in both directions: the hugepage adapter writes it into its
// receive slots, and the transmit checks look for it.
constexpr uint32_t kHead = 0xDEADBEEF;

// Built byte by byte, so the result depends neither on the host's byte order nor on p being
// aligned: bytes 34 12 give 0x1234.
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) { return uint32_t{le16(p)} | uint32_t{le16(p + 2)} << 16; }
uint64_t le64(const uint8_t *p) { return uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32; }

void append_iq(std::vector<int16_t> &to, const uint8_t *payload, uint32_t nsamples) {
    for (uint32_t k = 0; k < 2 * nsamples; ++k) to.push_back(static_cast<int16_t>(le16(payload + 2 * k)));
}

// ---- SFP: a real TCP server on a loopback address of 127.0.10.x ----

// The platform-based cards: descriptors back where they were and no mapping left alive.
template <class Card>
::testing::AssertionResult platform_released(sim::SimPlatform &platform, const Card &card, size_t fds_before) {
    // Compared for equality, so a descriptor closed by mistake fails just as a leaked one does.
    const size_t fds = platform.open_descriptors();
    if (fds != fds_before || card.live_mappings() != 0)
        return ::testing::AssertionFailure() << fds << " descriptors open (" << fds_before << " before), "
                                             << card.live_mappings() << " mappings live";
    return ::testing::AssertionSuccess();
}

class SfpAdapter : public LinkAdapter {
public:
    void stand_up() override {
        // The old radio goes before the platform it ran under, and before the search below tries
        // to bind an address again.
        radio_.reset();
        platform_.reset();
        platform_ = std::make_unique<sim::PlatformScope>();
        sim::SfpRadio::Options options;
        options.channels = 4;
        // transmitted() parses these recorded bytes.
        options.record_tx_bytes = true;
        // Tests of this suite run side by side: each takes its own address, derived from its name.
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // current_test_info() is null outside a running test, so stand_up() may only be called
        // from within one, its SetUp included.
        const std::string name = std::string(info->test_suite_name()) + "." + info->name();
        const unsigned first = static_cast<unsigned>(std::hash<std::string>{}(name) % 254);
        std::string error;
        // Tries each last octet from 1 to 254 once, starting at the hashed one and wrapping: with
        // first = 253 the first try is .254 and the second .1. The octets 0 and 255 never come up.
        for (unsigned i = 0; i < 254; ++i) {
            address_ = "127.0.10." + std::to_string(1 + (first + i) % 254);
            radio_ = std::make_unique<sim::SfpRadio>(address_, options);
            // address_ now names the radio that started, and open_string() relies on that.
            if (radio_->start(&error)) return;
        }
        radio_.reset();
        ADD_FAILURE() << "no free loopback address in 127.0.10.x: " << error;
    }
    std::string open_string(const std::string &options) const override { return "sfp:" + address_ + options; }
    uint16_t expected_nchips() const override { return 2; }  // 4 channels
    const char *no_float_reason() const override {
        return "the SFP link has no float format: its open string has no format key and its samples are always int16";
    }
    void sample(unsigned channel, uint64_t timestamp, int16_t iq[2]) const override {
        sim::SfpRadio::sample_at(channel, timestamp, iq);
    }
    // The stream may be cut anywhere while bytes are still arriving, so each round parses
    // everything from the start instead of going on from the last packet.
    SeenTransmit transmitted(uint32_t mask, uint32_t n) override {
        SeenTransmit seen;
        // The bytes travel on a socket: wait until every channel's samples are in.
        const auto until = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            // Drops the previous round's result along with its partial-packet errors, which only
            // meant that the rest had not arrived yet.
            seen = {};
            walk_packets(radio_->tx_bytes(), seen);
            bool all = true;
            // Two int16 values per sample: n = 3000 waits for 6000 values on each channel of the
            // mask.
            for (unsigned c = 0; c < 16; ++c)
                if ((mask >> c & 1u) && seen.samples[c].size() < 2 * size_t{n}) all = false;
            // On a time-out the last parse is returned as it is, so the caller's comparison
            // reports what is absent and the test does not hang.
            if (all || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(5ms);
        }
        // Added after the loop, because each round clears seen.
        for (const auto &e : radio_->tx_errors()) seen.errors.push_back(e);
        return seen;
    }
    void note_resources() override { fds_ = open_fds(); }
    ::testing::AssertionResult released() override {
        // open_fds() counts for the whole process, the radio's own ends of the connections
        // included, so the count only means something once all three ports have seen the host
        // leave.
        for (auto port : {sim::SfpRadio::kCommand, sim::SfpRadio::kSamplesFromHost, sim::SfpRadio::kSamplesToHost})
            if (!radio_->wait_disconnected(port, 5s))
                return ::testing::AssertionFailure() << "port " << port << " still connected";
        const size_t now = open_fds();
        if (now != fds_) return ::testing::AssertionFailure() << now << " descriptors open, " << fds_ << " before";
        return ::testing::AssertionSuccess();
    }

private:
    // The count also takes in the "." and ".." entries and the descriptor opendir() itself uses.
    // These add the same amount each time, so only the difference between two calls matters.
    static size_t open_fds() {
        size_t n = 0;
        DIR *d = opendir("/proc/self/fd");
        if (d == nullptr) return 0;
        while (readdir(d) != nullptr) ++n;
        closedir(d);
        return n;
    }

    // Declared before radio_, so it is destroyed after it.
    std::unique_ptr<sim::PlatformScope> platform_;
    std::unique_ptr<sim::SfpRadio> radio_;
    std::string address_;
    size_t fds_ = 0;
};

// ---- PCIe XDMA: a card on the simulated platform ----

// A simulated Q730 card for a PCIe link: the board that answers its user window.
std::unique_ptr<sim::Q730Board> make_q730(sim::SimPlatform &platform, std::vector<std::string> *faults) {
    // The fault handler keeps the faults pointer, so the vector must outlive the board. Both PCIe
    // adapters declare board_faults_ ahead of their boards for this.
    auto board = std::make_unique<sim::Q730Board>(platform.clock());
    board->set_fault_handler([faults](const std::string &f) { faults->push_back(f); });
    board->ad9361().settle_at_once();
    board->set_eeprom_mv(1482);
    return board;
}

// A simulated HVL3900 card, running as a full start left it (the open takes the warm path).
std::unique_ptr<sim::Hvl3900Board> make_hvl3900(sim::SimPlatform &platform, std::vector<std::string> *faults) {
    auto board = std::make_unique<sim::Hvl3900Board>(&platform.clock());
    board->bus()->set_fault_handler([faults](const std::string &f) { faults->push_back(f); });
    board->preset_running(245760000);
    return board;
}

class XdmaAdapter : public LinkAdapter {
public:
    // make_adapter() sets at most one of the flags; with neither set the card has no board model
    // behind it.
    explicit XdmaAdapter(bool q730 = false, bool hvl3900 = false) : q730_(q730), hvl3900_(hvl3900) {}
    void stand_up() override {
        // Order matters: the card uses the board's bus and callbacks, and card and boards are
        // built on the platform, so each goes before what it refers to.
        card_.reset();
        board_.reset();
        hvl_.reset();
        scope_.reset();
        // Faults of the previous device must not show up in the next one's transmit result.
        board_faults_.clear();
        scope_ = std::make_unique<sim::PlatformScope>();
        sim::xdma::CardConfig cfg;
        if (q730_) {
            board_ = make_q730(**scope_, &board_faults_);
            // The callbacks hold this raw pointer inside the card. It stays valid because the card
            // is destroyed before the board, both in stand_up() and by member order.
            sim::Q730Board *b = board_.get();
            cfg.subsystem_id = 6;
            cfg.model_code = 730;
            cfg.board_bus = b->bus();
            cfg.board_rx_mask = [b] { return b->rx_mask(); };
            cfg.board_rx_frame = [b] { return b->rx_frame(); };
        }
        if (hvl3900_) {
            hvl_ = make_hvl3900(**scope_, &board_faults_);
            sim::Hvl3900Board *b = hvl_.get();
            cfg.subsystem_id = 6;
            cfg.model_code = 3900;
            cfg.board_bus = b->bus();
            cfg.board_rx_mask = [b] { return b->rx_mask(); };
            cfg.board_rx_frame = [b] { return b->rx_frame(); };
        }
        card_ = std::make_unique<sim::xdma::XdmaCard>(**scope_, cfg);
    }
    std::string open_string(const std::string &options) const override { return "pciex:0" + options; }
    // 4 channels on one sub-device; the Q730 board has one pair.
    uint16_t expected_nchips() const override { return q730_ ? 1 : 2; }
    // Zero demands an exact read-back; the Q730 card may be off by up to 10 Hz either way.
    uint64_t lo_tolerance_hz() const override { return q730_ ? 10 : 0; }
    bool lo_shared_by_chips() const override { return hvl3900_; }
    void sample(unsigned channel, uint64_t timestamp, int16_t iq[2]) const override {
        // The model numbers its samples from 0 at kFirstTimestamp, so the timestamp is turned into
        // an offset first.
        const uint64_t k = timestamp - sim::xdma::kFirstTimestamp;
        iq[0] = sim::xdma::sample_i(channel, k);
        iq[1] = sim::xdma::sample_q(channel, k);
    }
    SeenTransmit transmitted(uint32_t, uint32_t) override {
        SeenTransmit seen;
        // Samples are joined engine by engine, so a channel's samples come out in sending order
        // only if one engine carried them all.
        for (int engine = 0; engine < card_->config().engines; ++engine) {
            for (const auto &p : card_->tx_packets(engine)) {
                seen.packets.push_back({p.port, p.nsamples, p.last_fragment, p.timestamp});
                if (p.head != kHead) seen.errors.push_back("bad head");
            }
            for (unsigned c = 0; c < 16; ++c) {
                const auto s = card_->tx_samples(c, engine);
                seen.samples[c].insert(seen.samples[c].end(), s.begin(), s.end());
            }
        }
        for (const auto &f : card_->faults()) seen.errors.push_back(f);
        for (const auto &f : board_faults_) seen.errors.push_back(f);
        return seen;
    }
    void note_resources() override { fds_ = (*scope_)->open_descriptors(); }
    ::testing::AssertionResult released() override { return platform_released(**scope_, *card_, fds_); }

private:
    bool q730_, hvl3900_;
    std::unique_ptr<sim::PlatformScope> scope_;
    std::vector<std::string> board_faults_;
    std::unique_ptr<sim::Q730Board> board_;  // outlives the card, whose window it is
    std::unique_ptr<sim::Hvl3900Board> hvl_;
    std::unique_ptr<sim::xdma::XdmaCard> card_;
    size_t fds_ = 0;
};

// ---- USB 3: a running FX3 on the libusb stand-in's bus ----

class Usb3Adapter : public LinkAdapter {
public:
    void stand_up() override {
        bus_.reset();
        platform_.reset();
        platform_ = std::make_unique<sim::PlatformScope>();
        bus_ = std::make_unique<sim::usb::UsbBusScope>();
        // Points into the bus just made, so it has to be set again with every new bus.
        unit_ = &(*bus_)->add(sim::usb::Mode::running);
    }
    std::string open_string(const std::string &options) const override { return "usb3:0" + options; }
    uint16_t expected_nchips() const override { return 1; }  // the link reports one channel pair
    void sample(unsigned channel, uint64_t timestamp, int16_t iq[2]) const override {
        // The signal counts from the timestamp at which this unit started receiving, so it is read
        // from the unit and not from a constant.
        const auto [i, q] = sim::usb::Fx3Device::rx_sample(channel, timestamp - unit_->rx_start_timestamp);
        iq[0] = i;
        iq[1] = q;
    }
    SeenTransmit transmitted(uint32_t, uint32_t) override {
        SeenTransmit seen;
        for (const auto &p : unit_->tx_packets()) {
            seen.packets.push_back({p.port, p.nsamples, p.last_fragment, p.timestamp});
            // The sample count comes from the payload's length, 4 bytes per I/Q pair, not from the
            // header's nsamples.
            append_iq(seen.samples[p.port], p.payload.data(), static_cast<uint32_t>(p.payload.size() / 4));
        }
        if (unit_->tx_errors() != 0) seen.errors.push_back(std::to_string(unit_->tx_errors()) + " transmit errors");
        return seen;
    }
    // Nothing to note: released() expects every count on the bus to be zero, not back at an
    // earlier value.
    void note_resources() override {}
    ::testing::AssertionResult released() override {
        const sim::usb::UsbBus &b = **bus_;
        if (b.contexts != 0 || b.device_refs != 0 || b.open_handles != 0 || b.claimed != 0 ||
            b.list_allocations != 0 || b.config_descriptors != 0 || unit_->claimed_by != nullptr)
            return ::testing::AssertionFailure()
                   << "contexts " << b.contexts << ", device refs " << b.device_refs << ", handles " << b.open_handles
                   << ", claimed " << b.claimed << ", lists " << b.list_allocations << ", configs "
                   << b.config_descriptors;
        return ::testing::AssertionSuccess();
    }

private:
    std::unique_ptr<sim::PlatformScope> platform_;
    std::unique_ptr<sim::usb::UsbBusScope> bus_;
    sim::usb::Fx3Device *unit_ = nullptr;
};

// ---- PCIe hugepage rings: a card that plays out the receive slots it is given ----

class HugepageAdapter : public LinkAdapter {
public:
    explicit HugepageAdapter(bool q730 = false, bool hvl3900 = false) : q730_(q730), hvl3900_(hvl3900) {}
    void stand_up() override {
        card_.reset();
        board_.reset();
        hvl_.reset();
        scope_.reset();
        board_faults_.clear();
        scope_ = std::make_unique<sim::PlatformScope>();
        sim::hugepage::CardConfig cfg;
        if (q730_) {
            board_ = make_q730(**scope_, &board_faults_);
            cfg.subsystem_id = 6;
            cfg.model_code = 730;
            // No mask or frame callbacks as on the XDMA card: before_receive() builds the slots
            // from the mask it is given.
            cfg.board_bus = board_->bus();
        }
        if (hvl3900_) {
            hvl_ = make_hvl3900(**scope_, &board_faults_);
            cfg.subsystem_id = 6;
            cfg.model_code = 3900;
            cfg.board_bus = hvl_->bus();
        }
        card_ = std::make_unique<sim::hugepage::HugepageCard>(**scope_, cfg);
        // A fresh device replays the same signal from the same time, which the float test needs
        // when it compares the timestamps of two opens.
        next_timestamp_ = kFirstTimestamp;
    }
    std::string open_string(const std::string &options) const override { return "pcies:0" + options; }
    // 4 channels on the one sub-device; the Q730 board and the HVL3900 board's two-channel
    // profile have one pair.
    uint16_t expected_nchips() const override { return q730_ || hvl3900_ ? 1 : 2; }
    uint64_t lo_tolerance_hz() const override { return q730_ ? 10 : 0; }
    bool lo_shared_by_chips() const override { return hvl3900_; }
    // One slot per frame, holding one packet per channel of the mask.
    void before_receive(uint32_t mask, uint32_t n) override {
        // Only whole frames get a slot; a remainder of n gets none. The timestamp carries over
        // between calls, so after n = 2 * kFrame the next receive starts exactly n later.
        for (uint32_t f = 0; f < n / kFrame; ++f, next_timestamp_ += kFrame) {
            std::vector<uint8_t> slot;
            for (unsigned c = 0; c < 16; ++c) {
                if (!(mask >> c & 1u)) continue;
                const size_t at = slot.size();
                slot.resize(at + 64 + size_t{kFrame} * 4, 0);
                // Taken after the resize, which may move the vector's storage.
                uint8_t *p = slot.data() + at;
                // Same offsets as walk_packets() reads: head at 0, sample count at 4, channel at
                // 6, timestamp at 8. Everything else in the 64-byte header stays zero from the
                // resize.
                put(p, kHead, 4);
                put(p + 4, kFrame, 2);
                p[6] = static_cast<uint8_t>(c);
                put(p + 8, next_timestamp_, 8);
                for (uint32_t k = 0; k < kFrame; ++k) {
                    int16_t iq[2];
                    sample(c, next_timestamp_ + k, iq);
                    put(p + 64 + 4 * k, static_cast<uint16_t>(iq[0]), 2);
                    put(p + 66 + 4 * k, static_cast<uint16_t>(iq[1]), 2);
                }
            }
            card_->queue_rx_slot(std::move(slot));
        }
    }
    void sample(unsigned channel, uint64_t timestamp, int16_t iq[2]) const override {
        // Cut to 16 bits, so the values wrap, and the channel term keeps channels apart. Channel 1
        // at timestamp 777000 gives I = 5444000 mod 65536 = 4512 and Q = -21377. before_receive()
        // fills the slots from this same function.
        iq[0] = static_cast<int16_t>(timestamp * 7 + channel * 5000);
        iq[1] = static_cast<int16_t>(~(timestamp * 5 + channel * 3000));
    }
    SeenTransmit transmitted(uint32_t, uint32_t) override {
        SeenTransmit seen;
        // Each slot is walked on its own, so a packet running past its slot's end is an error, and
        // byte positions in messages count from the slot's start.
        for (const auto &s : card_->tx_slots()) walk_packets(s.bytes, seen);
        for (const auto &f : card_->faults()) seen.errors.push_back(f);
        for (const auto &f : board_faults_) seen.errors.push_back(f);
        return seen;
    }
    void note_resources() override { fds_ = (*scope_)->open_descriptors(); }
    ::testing::AssertionResult released() override { return platform_released(**scope_, *card_, fds_); }

private:
    static constexpr uint64_t kFirstTimestamp = 777'000;
    // Writes the low bytes of v, lowest first: put(p, 0x1234, 2) stores 34 12.
    static void put(uint8_t *p, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }

    bool q730_, hvl3900_;
    std::unique_ptr<sim::PlatformScope> scope_;
    std::vector<std::string> board_faults_;
    std::unique_ptr<sim::Q730Board> board_;  // outlives the card, whose window it is
    std::unique_ptr<sim::Hvl3900Board> hvl_;
    std::unique_ptr<sim::hugepage::HugepageCard> card_;
    uint64_t next_timestamp_ = kFirstTimestamp;
    size_t fds_ = 0;
};

}  // namespace

// Adds to what into already holds. It stops at the first bad packet, since without a valid length
// the next header cannot be found; packets before it are kept.
void walk_packets(const std::vector<uint8_t> &bytes, SeenTransmit &into) {
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 64) {
            into.errors.push_back("a partial header at byte " + std::to_string(at));
            return;
        }
        const uint8_t *h = bytes.data() + at;
        if (le32(h) != kHead) {
            into.errors.push_back("bad head at byte " + std::to_string(at));
            return;
        }
        const uint32_t nsamples = le16(h + 4);
        // The payload is padded to a multiple of 16 samples: 3000 samples take 3008 * 4 = 12032
        // bytes. Only the 3000 are appended below, but the walk steps over them all.
        const size_t padded = (size_t{nsamples} + 15) / 16 * 16 * 4;
        // Cannot wrap below zero, as the check above made sure that 64 bytes are left.
        if (bytes.size() - at - 64 < padded) {
            into.errors.push_back("a partial payload at byte " + std::to_string(at));
            return;
        }
        // The port byte is taken as it stands, so a packet for a channel outside the mask still
        // shows up for the test to reject.
        into.packets.push_back({h[6], nsamples, h[7], le64(h + 8)});
        append_iq(into.samples[h[6]], h + 64, nsamples);
        at += 64 + padded;
    }
}

// The adapter comes back without a device until stand_up() is called. An unknown name gives null,
// which the fixture's start() asserts against.
std::unique_ptr<LinkAdapter> make_adapter(const std::string &link) {
    if (link == "sfp") return std::make_unique<SfpAdapter>();
    if (link == "pciex") return std::make_unique<XdmaAdapter>();
    if (link == "usb3") return std::make_unique<Usb3Adapter>();
    if (link == "pcies") return std::make_unique<HugepageAdapter>();
    if (link == "pciex730") return std::make_unique<XdmaAdapter>(true);
    if (link == "pcies730") return std::make_unique<HugepageAdapter>(true);
    if (link == "pciex3900") return std::make_unique<XdmaAdapter>(false, true);
    if (link == "pcies3900") return std::make_unique<HugepageAdapter>(false, true);
    return nullptr;
}

}  // namespace all_links

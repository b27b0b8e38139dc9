// A reporter that passes every run on (JSON on stdout) and keeps each run's time per iteration,
// so a benchmark program can print its ratios after the runs. Keyed by the run's full name; with
// repetitions only the median counts.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioRecorder : public benchmark::BenchmarkReporter {
public:
    explicit RatioRecorder(benchmark::BenchmarkReporter *inner) : inner_(inner) {}
    bool ReportContext(const Context &c) override { return inner_->ReportContext(c); }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (!r.error_occurred && (r.run_type == Run::RT_Iteration ? r.repetitions <= 1 : r.aggregate_name == "median"))
                times[r.run_name.str()] = r.GetAdjustedRealTime();
        inner_->ReportRuns(runs);
    }
    void Finalize() override { inner_->Finalize(); }
    std::map<std::string, double> times;

private:
    benchmark::BenchmarkReporter *inner_;
};

/*
 * Finds which versions of a kernel exist and which this processor can run, and keeps a record of
 * those that tests ran. Ran fills one shared set during the run, and a listener installed before
 * main prints it at the end.
 */
#include "isatest.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace isatest {

namespace {

using kernels::Isa;

constexpr Isa kAll[] = {Isa::Scalar, Isa::Ssse3, Isa::Avx2, Isa::Avx512};

std::set<Isa>& Tested()
{
    static std::set<Isa> tested;
    return tested;
}

// At the end of the run, when any kernel test ran: which sets were tested, which are missing here.
class Report : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        if (Tested().empty())
            return;
        std::string tested, missing;
        auto add = [](std::string& list, Isa isa) {
            list += std::string(list.empty() ? "" : " ") + kernels::Name(isa);
        };
        // A set that the processor has but no test ran appears in neither list.
        for (Isa isa : kAll) {
            if (Tested().count(isa))
                add(tested, isa);
            else if (!Here(isa))
                add(missing, isa);
        }
        std::printf("kernels tested: %s; not on this processor: %s\n", tested.c_str(),
                    missing.empty() ? "none" : missing.c_str());
        std::fflush(stdout);
    }
};

[[maybe_unused]] const bool kReportInstalled = [] {
    // The listener list takes ownership of the Report and deletes it.
    testing::UnitTest::GetInstance()->listeners().Append(new Report);
    return true;
}();

} // namespace

std::vector<Isa> Versions(Isa (*isaOf)(Isa))
{
    std::vector<Isa> versions;
    // A set without a kernel of its own maps to another one: if Avx512 gives Avx2, only Avx2 is
    // listed.
    for (Isa isa : kAll)
        if (isaOf(isa) == isa)
            versions.push_back(isa);
    return versions;
}

std::vector<Isa> VectorVersions(Isa (*isaOf)(Isa))
{
    std::vector<Isa> versions = Versions(isaOf);
    versions.erase(std::remove(versions.begin(), versions.end(), Isa::Scalar), versions.end());
    return versions;
}

bool Here(Isa isa)
{
    const auto& here = kernels::IsasHere();
    return std::find(here.begin(), here.end(), isa) != here.end();
}

void Ran(Isa isa)
{
    Tested().insert(isa);
}

std::string ParamName(const testing::TestParamInfo<Isa>& info)
{
    std::string name = kernels::Name(info.param);
    // GoogleTest accepts only letters, digits and underscores in parameter names.
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
}

} // namespace isatest

// Loads libblockcore.so as a client program would and calls it by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "blockcore.h"
#include "client_vectors.hpp"

namespace {

struct Library {
    void* handle = dlopen(BLOCKCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    ~Library() {
        if (handle) dlclose(handle);
    }
    template <class F>
    F* Get(const char* name) {
        return reinterpret_cast<F*>(dlsym(handle, name));
    }
};

TEST(Library, LoadsAndFindsTheSevenRoutines) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    for (const char* name : {"gamma", "gammaLD", "gammaLE", "simple", "imito", "ExpCht", "ExpandKey"})
        EXPECT_NE(lib.Get<void>(name), nullptr) << name;
    // The kernel's own functions, which the library holds, by their real
    // (mangled) names.
    for (const char* name : {"_ZN9blockcore6ExpChtEPKhPh", "_ZN9blockcore14FillIdentityChtEPh"})
        EXPECT_EQ(lib.Get<void>(name), nullptr) << name << " must stay inside the library";
}

// The end-to-end use of a client: table, schedules, each mode buffer by
// buffer, the MAC, all through the loaded library, against the vectors.
TEST(Library, PublishedVectorsThroughTheLoadedLibrary) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    const ClientApi api{lib.Get<decltype(::ExpCht)>("ExpCht"),   lib.Get<decltype(::ExpandKey)>("ExpandKey"),
                        lib.Get<decltype(::simple)>("simple"),   lib.Get<decltype(::gamma)>("gamma"),
                        lib.Get<decltype(::gammaLE)>("gammaLE"), lib.Get<decltype(::gammaLD)>("gammaLD"),
                        lib.Get<decltype(::imito)>("imito")};
    const int checked = CheckPublishedVectors(api, [](bool ok, const std::string& what) { EXPECT_TRUE(ok) << what; });
    EXPECT_GT(checked, 50);
}

}  // namespace

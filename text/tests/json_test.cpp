/*
 * Pins down which texts the JSON reader accepts, which problem it reports for the others and how
 * dumping treats bad UTF-8. The depth tests build bracket text with nested(), and the deepest one
 * parses on a thread with a small stack, so that recursion for each level would be likely to
 * overflow it. That job hands its outcome back through its argument, and the test checks it after
 * the thread has ended.
 */
#include "text/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

using text::DuplicateKeys;
using text::JsonProblem;

TEST(Json, ReadsValuesAndKeepsTextOrderWhenAsked)
{
    auto plain = text::parse_json(R"({"b":1,"a":[true,null,"x"],"c":-2.5})");
    ASSERT_TRUE(plain);
    // Plain json sorts its keys, so "a" comes first although the text starts with "b".
    EXPECT_EQ(plain->begin().key(), "a");
    EXPECT_EQ((*plain)["c"].get<double>(), -2.5);

    auto ordered = text::parse_ordered_json(R"({"b":1,"a":2})");
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->begin().key(), "b");
}

TEST(Json, RefusesWhatIsNotJson)
{
    std::string_view cases[] = {
        "",
        "{",
        "{} trailing",
        "{\"a\":1,}",
        "[1e400]",      // overflows a double
        "-1e999",
        "\"\xFF\"",    // not UTF-8
        "// comment\n{}",
        "NaN",
    };
    for (auto text : cases) {
        auto result = text::parse_json(text);
        // An assertion that stops the test, because error() may not be read from a result that
        // holds a value.
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error(), JsonProblem::NotJson) << text;
    }
    // Integers beyond 64 bits still fit a double and are kept as one.
    auto big = text::parse_json("123456789012345678901234");
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->is_number_float());
}

TEST(Json, DuplicateKeysAreFoundOnlyWhenRefused)
{
    auto text = R"({"a":{"x":1,"x":2},"b":[{"y":1},{"y":2}]})";
    auto allowed = text::parse_json(text);
    ASSERT_TRUE(allowed);
    EXPECT_EQ((*allowed)["a"]["x"], 2);

    // Only x repeats within one object; each y sits in an object of its own, so x must cause the
    // refusal.
    auto refused = text::parse_json(text, DuplicateKeys::Refused);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), JsonProblem::DuplicateKey);

    // The same key in sibling objects is not a duplicate.
    EXPECT_TRUE(text::parse_json(R"({"b":[{"y":1},{"y":2}],"c":{"y":3}})", DuplicateKeys::Refused));
}

// Arrays inside one another: nested(2) is "[[]]".
std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(Json, NestingDeeperThan128IsNotJson)
{
    // The limit is inclusive: 128 levels pass and 129 fail.
    EXPECT_TRUE(text::parse_json(nested(128)));
    EXPECT_EQ(text::parse_json(nested(129)).error(), JsonProblem::NotJson);
    std::string objects;
    // Shows that objects count toward the limit as arrays do, here through the ordered reader.
    for (int i = 0; i < 129; ++i)
        objects += "{\"k\":";
    objects += "1" + std::string(129, '}');
    EXPECT_EQ(text::parse_ordered_json(objects).error(), JsonProblem::NotJson);
}

// Runs the job on a thread whose stack is 1 MiB, as small as a Windows thread's default.
void run_on_small_stack(void (*job)(void*), void* arg)
{
    constexpr std::size_t stack = 1 << 20;
#ifdef _WIN32
    // The thread receives the address of this local, so the function must wait for the thread
    // before it returns.
    struct Call {
        void (*job)(void*);
        void* arg;
    } call { job, arg };
    auto start = [](LPVOID p) -> DWORD {
        auto* c = static_cast<Call*>(p);
        c->job(c->arg);
        return 0;
    };
    // The flag makes the size the whole reserved stack; without it the size would set only the
    // part committed at the start, and the reserve could be larger.
    HANDLE thread = CreateThread(nullptr, stack, start, &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#else
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    struct Call {
        void (*job)(void*);
        void* arg;
    } call { job, arg };
    // Captures nothing, so it converts to the plain function pointer that pthread_create takes.
    auto start = [](void* p) -> void* {
        auto* c = static_cast<Call*>(p);
        c->job(c->arg);
        return nullptr;
    };
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, start, &call), 0);
    // Keeps call and the caller's arg alive until the job is done.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
#endif
}

TEST(Json, HundredThousandDeepIsRefusedOnASmallStack)
{
    struct Job {
        std::string text;
        bool refused = false;
    } job { nested(100'000) + "", false };
    // The job must be a plain function pointer, so the text and the outcome travel through Job
    // instead of captures.
    run_on_small_stack(
        [](void* arg) {
            auto* j = static_cast<Job*>(arg);
            auto result = text::parse_json(j->text);
            // Stays false unless the parse returns with the expected problem.
            j->refused = !result && result.error() == JsonProblem::NotJson;
        },
        &job);
    EXPECT_TRUE(job.refused);
}

TEST(Json, DumpReplacesInvalidUtf8InsteadOfThrowing)
{
    // A list of pairs that each begin with a string becomes an object, not an array.
    nlohmann::json value = { { "name", std::string("bad\xFF") } };
    EXPECT_EQ(text::dump_json(value), "{\"name\":\"bad\xEF\xBF\xBD\"}");
    EXPECT_EQ(text::dump_json(nlohmann::json::object({ { "a", 1 } }), 2), "{\n  \"a\": 1\n}");
}

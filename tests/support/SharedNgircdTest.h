#pragma once
// A test suite whose cases share one default ngircd for the whole program:
// starting a server costs about a second.

#include "tests/support/NgircdFixture.h"

#include <gtest/gtest.h>

template <typename Suite>
class SharedNgircdTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_ngircd = new NgircdFixture();
        ASSERT_TRUE(s_ngircd->start()) << s_ngircd->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_ngircd;
        s_ngircd = nullptr;
    }

    static inline NgircdFixture *s_ngircd = nullptr;
};

// Precompiled for the test programs: the common headers plus the test
// frameworks, shared by every test of one family through REUSE_FROM.
#pragma once
#ifdef __cplusplus
#include <QtCommonPch.h>
#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#endif

// The support module: the text store, navigation, the highlighting engine, the layout primitives
// and the formatting thread. Applications include this header.
#pragma once

#include "support/CharSet.h"
#include "support/CollapseHandler.h"
#include "support/DynArray.h"
#include "support/DynInfoStore.h"
#include "support/EditBase.h"
#include "support/FormatThread.h"
#include "support/Highlighter.h"
#include "support/KeywordList.h"
#include "support/Navigator.h"
#include "support/NotifyEvents.h"
#include "support/ParRecords.h"
#include "support/ParagraphLayout.h"
#include "support/ParagraphsList.h"
#include "support/StartStopKeyList.h"
#include "support/SupportErrors.h"
#include "support/TextOutput.h"
#include "support/UpperCaseMode.h"

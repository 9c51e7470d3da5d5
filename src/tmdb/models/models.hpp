#pragma once
// Every TMDb record of this module.
#include "tmdb/models/account.hpp"
#include "tmdb/models/coding.hpp"
#include "tmdb/models/company.hpp"
#include "tmdb/models/configuration.hpp"
#include "tmdb/models/content_rating.hpp"
#include "tmdb/models/credits.hpp"
#include "tmdb/models/external_link.hpp"
#include "tmdb/models/find.hpp"
#include "tmdb/models/image_metadata.hpp"
#include "tmdb/models/reference.hpp"

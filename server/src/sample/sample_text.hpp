#pragma once

#include "sample/sample_random.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace vantlock::api::sample {

// The words the sample is made of: people's names, company names, industries, regions, titles, and the texts of
// tickets, survey comments and e-mails. Texts come in three tones, and the server's sentiment word list reads
// them that way: a frustrated text scores negative, a warm one positive.
enum class Tone { Warm, Neutral, Frustrated };

std::string_view first_name(SampleRandom &random);
std::string_view last_name(SampleRandom &random);

// "first.last" in lower case, letters only.
std::string email_local_part(std::string_view first, std::string_view last);

constexpr std::size_t kRegionCount = 3;
std::string_view region_name(std::size_t region);
// The share of accounts in each region (they add up to 1).
double region_share(std::size_t region);

constexpr std::size_t kIndustryCount = 14;
std::string_view industry_name(std::size_t industry);
// An industry drawn with the weights a B2B customer base has.
std::size_t draw_industry(SampleRandom &random);

// A company of the industry: its name ("Northfield Freight LLC") and the slug of its domain
// ("northfield-freight"); the slug decides uniqueness, the name adds an optional legal form.
struct CompanyName {
    std::string name;
    std::string slug;
};
CompanyName company_name(SampleRandom &random, std::size_t industry);

std::string_view csm_title(SampleRandom &random);

enum class ContactRole { Champion, DecisionMaker, ExecutiveSponsor, Billing, EndUser };
std::string_view role_name(ContactRole role);
std::string_view contact_title(SampleRandom &random, ContactRole role);

enum class TicketCategory { Bug, HowTo, Billing, FeatureRequest, Outage, Integration };
std::string_view category_name(TicketCategory category);
TicketCategory draw_category(SampleRandom &random, double strain);

// A ticket's subject and description for its category, in the tone given.
void ticket_text(SampleRandom &random, TicketCategory category, Tone tone, std::string &subject,
                 std::string &description);

// A survey comment that reads like the score (0 to 10) it comes with.
void nps_comment(SampleRandom &random, int score, std::string &comment);

enum class ActivityType { Email, Meeting, Call };
std::string_view activity_type_name(ActivityType type);
// An activity's subject and body; `inbound` when the customer wrote or called.
void activity_text(SampleRandom &random, ActivityType type, bool inbound, Tone tone, std::string &subject,
                   std::string &body);

} // namespace vantlock::api::sample

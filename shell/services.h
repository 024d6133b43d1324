// Wrappers of the platform services: adverts, rate prompt, analytics.
#pragma once

class AdServiceA {};
class AdServiceB {};
class RateGame {};
class Tracker {};

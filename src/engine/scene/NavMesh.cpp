/*
 * Turns a triangle soup into a navigation mesh and answers path, nearest-point and triangulation
 * queries on it. Build checks its input, voxelises the triangles with Recast, reduces the voxels
 * to regions, contours and polygons, and packs these into a Detour mesh with a query object. The
 * result goes into one process-wide state only after the last step has succeeded, and the queries
 * read it from there. Path and position queries first snap their points to a polygon through
 * NearestPoly.
 */
#include "engine/scene/NavMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>
#include "engine/base/ProcessState.h"

namespace engine {

namespace {

// Sizes the stack buffers in CalculatePath; a route over more polygons is cut to this length and
// reported as partial.
constexpr int kMaxPathPolys = 1024;
constexpr int kMaxQueryNodes = 4096;
constexpr int kVertsPerPoly = 6;
constexpr unsigned short kWalkableFlag = 1;

// Lets unique_ptr release Recast and Detour objects with their own free functions, including when
// Check throws halfway through a build.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Heightfield = std::unique_ptr<rcHeightfield, Deleter<rcHeightfield, rcFreeHeightField>>;
using CompactHeightfield = std::unique_ptr<rcCompactHeightfield, Deleter<rcCompactHeightfield, rcFreeCompactHeightfield>>;
using ContourSet = std::unique_ptr<rcContourSet, Deleter<rcContourSet, rcFreeContourSet>>;
using PolyMesh = std::unique_ptr<rcPolyMesh, Deleter<rcPolyMesh, rcFreePolyMesh>>;
using PolyMeshDetail = std::unique_ptr<rcPolyMeshDetail, Deleter<rcPolyMeshDetail, rcFreePolyMeshDetail>>;
using DetourMesh = std::unique_ptr<dtNavMesh, Deleter<dtNavMesh, dtFreeNavMesh>>;
using DetourQuery = std::unique_ptr<dtNavMeshQuery, Deleter<dtNavMeshQuery, dtFreeNavMeshQuery>>;

// The query keeps a raw pointer to the mesh. It is declared after the mesh so that it is destroyed
// first.
struct Current {
  DetourMesh mesh;
  DetourQuery query;
  NavMeshBuildSettings settings;
  std::shared_ptr<NavMeshPath> sharedPath = std::make_shared<NavMeshPath>();
};

Current& State() { return ProcessState::Get<Current>(); }

void Check(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("NavMesh build: ") + step + " failed");
}

// The mesh polygon under or nearest to `p` within the query extents; 0 when none.
dtPolyRef NearestPoly(const glm::vec3& p, const glm::vec3& extents, glm::vec3& nearest) {
  const Current& s = State();
  dtQueryFilter filter;
  dtPolyRef ref = 0;
  // A search that finds nothing still succeeds, with ref 0 and `nearest` unwritten, so callers
  // must test the returned ref before using the point.
  if (dtStatusFailed(s.query->findNearestPoly(&p.x, &extents.x, &filter, &ref, &nearest.x))) return 0;
  return ref;
}

}  // namespace

void NavMesh::Build(const std::vector<glm::vec3>& vertices, const std::vector<int32_t>& indices,
                    const NavMeshBuildSettings& settings) {
  if (indices.empty() || indices.size() % 3 != 0)
    throw std::invalid_argument("NavMesh build: the index count must be a non-zero multiple of 3");
  // Recast reads vertices through these indices without bounds checks, so a bad one has to be
  // stopped here.
  for (int32_t i : indices)
    if (i < 0 || static_cast<size_t>(i) >= vertices.size())
      throw std::invalid_argument("NavMesh build: index " + std::to_string(i) + " is outside the vertices");
  for (const glm::vec3& p : vertices)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      throw std::invalid_argument("NavMesh build: a vertex is not a finite point");
  // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
  if (!(settings.cellSize > 0) || !(settings.cellHeight > 0))
    throw std::invalid_argument("NavMesh build: cell sizes must be positive");

  const float* verts = &vertices[0].x;
  const int nverts = static_cast<int>(vertices.size());
  const int ntris = static_cast<int>(indices.size() / 3);
  rcContext ctx(false);

  rcConfig cfg{};
  cfg.cs = settings.cellSize;
  cfg.ch = settings.cellHeight;
  cfg.walkableSlopeAngle = settings.maxSlope;
  // Sizes become whole cells, rounded to the cautious side: height and radius up, climb down. With
  // the defaults, radius 0.5 / 0.2 = 2.5 becomes 3 cells, and climb 0.4 / 0.2 stays 2.
  cfg.walkableHeight = static_cast<int>(std::ceil(settings.agentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(settings.agentClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(settings.agentRadius / cfg.cs));
  // Counted in cells, so an edge is limited to about 12 world units whatever the cell size: 60
  // cells at 0.2.
  cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 0;  // keep small islands: a scene may have small walkable spots
  // Also in cells: 400 cells of 0.2 by 0.2 cover 16 square units. Smaller regions are merged into
  // a neighbour where possible.
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = kVertsPerPoly;
  cfg.detailSampleDist = 6.0f * cfg.cs;
  cfg.detailSampleMaxError = cfg.ch;
  rcCalcBounds(verts, nverts, cfg.bmin, cfg.bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  // At a cell size of 0.2 this allows about 819 units along each side.
  constexpr int kMaxGrid = 4096;  // keeps the voxel grid's memory bounded
  if (cfg.width > kMaxGrid || cfg.height > kMaxGrid)
    throw std::invalid_argument("NavMesh build: the mesh is too large for the cell size");
  // A mesh without extent across the ground plane has no walkable area (and Recast does
  // not take an empty grid).
  if (cfg.width < 1 || cfg.height < 1) throw std::runtime_error("NavMesh build: no walkable area");

  Heightfield solid(rcAllocHeightfield());
  Check(solid && rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch),
        "heightfield");
  // Zero means not walkable. The marking step only sets triangles whose upward normal is within
  // the slope limit, so the rest rely on this start value, and triangles wound to face down stay
  // unwalkable.
  std::vector<unsigned char> areas(static_cast<size_t>(ntris), 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nverts, indices.data(), ntris, areas.data());
  Check(rcRasterizeTriangles(&ctx, verts, nverts, indices.data(), areas.data(), ntris, *solid, cfg.walkableClimb),
        "rasterisation");
  // This filter can make low obstacles walkable again, so it runs before the ledge filter, whose
  // results it would otherwise override.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

  CompactHeightfield chf(rcAllocCompactHeightfield());
  Check(chf && rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf),
        "compact heightfield");
  // The compact field has its own spans, so the voxel heightfield can be freed before the later
  // steps allocate.
  solid.reset();
  // Pulls the walkable area back from its borders by the agent radius, so a path along the mesh
  // edge keeps the agent's body clear of walls. The distance field comes after it because regions
  // are grown from distances to the final borders.
  Check(rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf), "erosion");
  Check(rcBuildDistanceField(&ctx, *chf), "distance field");
  Check(rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea), "regions");
  ContourSet contours(rcAllocContourSet());
  Check(contours && rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours), "contours");
  PolyMesh pmesh(rcAllocPolyMesh());
  Check(pmesh && rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *pmesh), "polygon mesh");
  PolyMeshDetail dmesh(rcAllocPolyMeshDetail());
  Check(dmesh && rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh),
        "detail mesh");
  if (pmesh->npolys == 0) throw std::runtime_error("NavMesh build: no walkable area");
  // The default dtQueryFilter accepts only polygons with at least one flag set; without this,
  // queries would find nothing.
  for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = kWalkableFlag;

  dtNavMeshCreateParams params{};
  params.verts = pmesh->verts;
  params.vertCount = pmesh->nverts;
  params.polys = pmesh->polys;
  params.polyAreas = pmesh->areas;
  params.polyFlags = pmesh->flags;
  params.polyCount = pmesh->npolys;
  params.nvp = pmesh->nvp;
  params.detailMeshes = dmesh->meshes;
  params.detailVerts = dmesh->verts;
  params.detailVertsCount = dmesh->nverts;
  params.detailTris = dmesh->tris;
  params.detailTriCount = dmesh->ntris;
  // Detour takes the agent sizes in world units, unlike the cell counts in cfg.
  params.walkableHeight = settings.agentHeight;
  params.walkableRadius = settings.agentRadius;
  params.walkableClimb = settings.agentClimb;
  rcVcopy(params.bmin, pmesh->bmin);
  rcVcopy(params.bmax, pmesh->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  unsigned char* data = nullptr;
  int dataSize = 0;
  Check(dtCreateNavMeshData(&params, &data, &dataSize), "navigation data");
  DetourMesh mesh(dtAllocNavMesh());
  // With DT_TILE_FREE_DATA the mesh owns the data once init succeeds. On failure it does not, so
  // the buffer is freed here.
  if (!mesh || dtStatusFailed(mesh->init(data, dataSize, DT_TILE_FREE_DATA))) {
    dtFree(data);
    throw std::runtime_error("NavMesh build: navigation mesh init failed");
  }
  DetourQuery query(dtAllocNavMeshQuery());
  Check(query && !dtStatusFailed(query->init(mesh.get(), kMaxQueryNodes)), "query init");

  // Nothing before this point touches the current state, so a failed build leaves the old mesh in
  // use. The query is replaced first because the old one still points to the old mesh.
  Current& s = State();
  s.query = std::move(query);
  s.mesh = std::move(mesh);
  s.settings = settings;
}

void NavMesh::Clear() {
  Current& s = State();
  s.query.reset();
  s.mesh.reset();
}

std::shared_ptr<NavMeshPath>& NavMesh::SharedPath() { return State().sharedPath; }

bool NavMesh::HasMesh() { return State().mesh != nullptr; }

bool NavMesh::CalculatePath(const glm::vec3& from, const glm::vec3& to, NavMeshPath& path) {
  // Reset first, so that each early return leaves an invalid path without corners.
  path.corners_.clear();
  path.status_ = NavMeshPathStatus::PathInvalid;
  if (!HasMesh()) return false;
  const Current& s = State();
  glm::vec3 start, end;
  dtPolyRef startRef = NearestPoly(from, s.settings.queryExtents, start);
  dtPolyRef endRef = NearestPoly(to, s.settings.queryExtents, end);
  if (!startRef || !endRef) return false;

  dtQueryFilter filter;
  dtPolyRef polys[kMaxPathPolys];
  int count = 0;
  dtStatus status = s.query->findPath(startRef, endRef, &start.x, &end.x, &filter, polys, &count, kMaxPathPolys);
  if (dtStatusFailed(status) || count == 0) return false;
  // The flag reports a search that could not reach the end polygon. The comparison also catches a
  // route cut short by the buffer.
  bool partial = dtStatusDetail(status, DT_PARTIAL_RESULT) || polys[count - 1] != endRef;
  if (partial) {
    // The path ends on the polygon nearest to the target: end at its closest point.
    if (dtStatusFailed(s.query->closestPointOnPoly(polys[count - 1], &to.x, &end.x, nullptr))) return false;
  }
  float straight[kMaxPathPolys * 3];
  int corners = 0;
  // Pulls the polygon corridor taut, leaving the two ends and the points where the path turns, as
  // x, y, z triples.
  if (dtStatusFailed(s.query->findStraightPath(&start.x, &end.x, polys, count, straight, nullptr, nullptr, &corners,
                                               kMaxPathPolys)))
    return false;
  for (int i = 0; i < corners; ++i) path.corners_.emplace_back(straight[3 * i], straight[3 * i + 1], straight[3 * i + 2]);
  path.status_ = partial ? NavMeshPathStatus::PathPartial : NavMeshPathStatus::PathComplete;
  return true;
}

bool NavMesh::SamplePosition(const glm::vec3& position, float maxDistance, glm::vec3& hit) {
  // The negated test also refuses NaN; a distance of 0 is allowed.
  if (!HasMesh() || !(maxDistance >= 0)) return false;
  glm::vec3 nearest;
  if (!NearestPoly(position, glm::vec3(maxDistance), nearest)) return false;
  float dx = nearest.x - position.x, dy = nearest.y - position.y, dz = nearest.z - position.z;
  // The search area is a box, so its corners lie beyond the radius. With maxDistance 1, an offset
  // of (0.8, 0, 0.8) has a squared length of 1.28 and is refused.
  if (dx * dx + dy * dy + dz * dz > maxDistance * maxDistance) return false;
  hit = nearest;
  return true;
}

NavMeshTriangulation NavMesh::CalculateTriangulation() {
  NavMeshTriangulation out;
  if (!HasMesh()) return out;
  const dtNavMesh* mesh = State().mesh.get();
  for (int t = 0; t < mesh->getMaxTiles(); ++t) {
    const dtMeshTile* tile = mesh->getTile(t);
    if (!tile || !tile->header) continue;
    // Polygon indices count from the tile's own first vertex, so they are shifted by the vertices
    // already written.
    int32_t base = static_cast<int32_t>(out.vertices.size());
    for (int v = 0; v < tile->header->vertCount; ++v)
      out.vertices.emplace_back(tile->verts[3 * v], tile->verts[3 * v + 1], tile->verts[3 * v + 2]);
    for (int p = 0; p < tile->header->polyCount; ++p) {
      const dtPoly& poly = tile->polys[p];
      // Other polygons are off-mesh links, which have no surface.
      if (poly.getType() != DT_POLYTYPE_GROUND) continue;
      // A polygon with n vertices gives n - 2 triangles: five vertices give 0-1-2, 0-2-3 and
      // 0-3-4.
      for (int k = 2; k < poly.vertCount; ++k) {  // a fan over the convex polygon
        out.indices.push_back(base + poly.verts[0]);
        out.indices.push_back(base + poly.verts[k - 1]);
        out.indices.push_back(base + poly.verts[k]);
      }
    }
  }
  return out;
}

}  // namespace engine

// What the layout checks must refuse: a mutable global, and a call from
// outside the core to one of its inner functions.
struct kromat;
int convert(kromat *k);

int probecount;

int probe(kromat *k)
{
	return probecount++ + convert(k);
}
